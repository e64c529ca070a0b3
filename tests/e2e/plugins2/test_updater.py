"""The update installed for real: a copy of the program checks a loopback
manifest, downloads a package signed by Debian's minisign, replaces its own
executable and executes it in place; the new image holds the single-instance
lock. A tampered package is refused and the program goes on unchanged."""

import functools
import http.server
import json
import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

import harness
from harness import App

MARKER = b"\0pellorin-e2e-update-package\0"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

START_UPDATE = """
window.__events = [];
const id = window.__PELLORIN__.channel((m) => window.__events.push(m.event));
window.__PELLORIN__.invoke('plugin:updater|check', {})
  .then((u) => { window.__update = u;
    return window.__PELLORIN__.invoke('plugin:updater|download_and_install', {rid: u.rid, on_event: '__CHANNEL__:' + id}); })
  .then(() => { window.__updateError = 'resolved'; }, (e) => { window.__updateError = String(e); });
"""


def holds_flock(pid, path):
    """Whether the process holds a flock on the file (/proc/locks names it by inode)."""
    try:
        inode = os.stat(path).st_ino
        with open("/proc/locks") as f:
            lines = f.read().splitlines()
    except OSError:
        return False
    for line in lines:
        fields = line.split()
        if "FLOCK" in fields and str(pid) in fields and any(x.endswith(f":{inode}") for x in fields):
            return True
    return False


class UpdateSite(QuietHandler):
    """The package from its folder, and a manifest that offers version 9.0.0
    only while the test says so. The program checks by itself 3 s after its
    start, and the installed copy is still the same version: unanswered, it
    would download the update again beside the test's run."""

    def do_GET(self):
        site = self.server.site
        if self.path == "/latest.json":
            with site["lock"]:
                site["checks"] += 1
                body = json.dumps(site["offer"] or {"version": "0.0.1", "platforms": {}}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path == "/pellorin.pkg":
            with site["lock"]:
                site["offer"] = None  # offered once, as after a real install
        super().do_GET()


class UpdaterTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pellorin-e2e-update-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # The running program is a copy; the package is the same program with a marker behind it.
        self.exe = os.path.join(self.dir, "bin", "pellorin")
        os.makedirs(os.path.dirname(self.exe))
        shutil.copy2(os.path.abspath(harness.BINARY), self.exe)
        served = os.path.join(self.dir, "served")
        os.makedirs(served)
        self.package = os.path.join(served, "pellorin.pkg")
        with open(self.exe, "rb") as f, open(self.package, "wb") as out:
            out.write(f.read() + MARKER)
        signature, pubkey = harness.sign_package(self.package, self.dir)

        handler = functools.partial(UpdateSite, directory=served)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.site = self.server.site = {"lock": threading.Lock(), "checks": 0, "offer": None}
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.shutdown)
        base = f"http://127.0.0.1:{self.server.server_port}"
        offer = {"version": "9.0.0", "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
                 "platforms": {"linux-x86_64": {"url": base + "/pellorin.pkg", "signature": signature}}}

        self.old_binary = harness.BINARY
        harness.BINARY = self.exe
        self.addCleanup(setattr, harness, "BINARY", self.old_binary)
        self.app = App({"UPDATE_ENDPOINT": base + "/latest.json", "UPDATE_PUBKEY": pubkey})
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        # The program's own check first, offered nothing; then the update is on offer.
        self.assertTrue(self.wait(lambda: self.site["checks"] > 0, timeout=harness.HANG_LIMIT), "the program did not check for updates")
        with self.site["lock"]:
            self.site["offer"] = offer

    def wait(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def test_the_update_replaces_the_program_in_place_and_holds_the_lock(self):
        [pid] = self.app.pids()
        self.s.execute(START_UPDATE)

        def replaced_and_executed():
            try:
                target = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                return False
            # Before the exec the old image's file is gone ("(deleted)"); after it the link names the new file.
            with open(self.exe, "rb") as f:
                return target == self.exe and f.read().endswith(MARKER)
        self.assertTrue(self.wait(replaced_and_executed), "the update was not installed and executed")
        self.assertEqual(self.app.pids(), [pid])  # the same process, a new image

        # The new image holds the single-instance lock: a second start hands over and ends.
        # (Started before the new image has taken it, a second start would be the instance itself.)
        lock = os.path.join(self.app.env["XDG_RUNTIME_DIR"], "org.quembrel.pellorin.lock")
        self.assertTrue(self.wait(lambda: holds_flock(pid, lock)), "the new image did not take the lock")
        self.assertTrue(self.wait(lambda: self.app.second_start()[0] == 0, timeout=30))
        self.assertEqual(self.app.pids(), [pid])
        # The window state was saved before the exec.
        self.assertTrue(os.path.exists(os.path.join(self.app.data_dir, ".window-state.json")))
        self.assertEqual(os.listdir(os.path.dirname(self.exe)), ["pellorin"])
        # The web driver does not end the new image: it is ended here, as at the end of a session.
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(self.app.wait_gone(), "the updated program did not end on SIGTERM")

    def test_a_tampered_package_is_refused_and_the_program_goes_on(self):
        with open(self.package, "r+b") as f:
            f.seek(1000)
            b = f.read(1)
            f.seek(1000)
            f.write(bytes([b[0] ^ 1]))
        self.s.execute(START_UPDATE)
        error = self.s.wait_for("return window.__updateError", timeout=60)
        self.assertEqual(error, "the update package does not match its signature")
        events = self.s.execute("return window.__events")
        self.assertEqual((events[0], set(events[1:-1]), events[-1]), ("Started", {"Progress"}, "Finished"), events)
        with open(self.exe, "rb") as f:
            self.assertFalse(f.read().endswith(MARKER))
        self.assertEqual(os.listdir(os.path.dirname(self.exe)), ["pellorin"])
        self.assertEqual(self.s.invoke("plugin:updater|check", {})[0], "ok")  # still serving


if __name__ == "__main__":
    unittest.main()
