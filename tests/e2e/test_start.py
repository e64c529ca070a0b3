"""End-to-end: how the real program stops when it cannot start."""

import os
import subprocess
import tempfile
import unittest

from harness import BINARY


class StartTest(unittest.TestCase):
    def test_without_a_home_setup_stops_with_its_own_text(self):
        run = tempfile.mkdtemp(prefix="pellorin-e2e-run-")
        os.chmod(run, 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")}
        env["XDG_RUNTIME_DIR"] = run
        p = subprocess.run([os.path.abspath(BINARY)], env=env, capture_output=True, timeout=60)
        err = p.stderr.decode(errors="replace")
        self.assertEqual(p.returncode, 101, err)
        self.assertIn("Failed to get app data directory: unknown path\n", err)
        self.assertNotIn("error while running application", err)


if __name__ == "__main__":
    unittest.main()
