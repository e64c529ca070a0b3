"""End-to-end: a large command answer is released once the page has it. The
page asks for 5,000 phrases (about 3 MB of JSON per answer) again and again;
the program's memory must stay where it was after the first few answers."""

import time
import unittest

from harness import App

PHRASES = 5_000
STAMP = "2026-01-01T00:00:00Z"
WARM_UP, REPEATS = 10, 60
# A kept answer costs about 3 MB, so 60 of them would be about 180 MiB.
ALLOWED_GROWTH_KIB = 40 * 1024


def library():
    group = "00000000-0000-4000-8000-000000000001"
    phrases = [dict(id=f"00000000-0000-4000-8000-{n + 100:012d}", user_id="guest",
                    text=f"Thanks for waiting, your parcel no. {n} left the warehouse today. " * 6,
                    title=f"Reply {n}", title_color=None, group_id=group, hotkey=None, sort_order=n,
                    is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP)
               for n in range(PHRASES)]
    groups = [dict(id=group, user_id="guest", name="Parcels", color="#3b82f6", category_id=None, sort_order=1,
                   is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP)]
    return dict(phrases=phrases, groups=groups, categories=[], exported_at=STAMP, version="2.0")


def kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


class BridgeMemoryTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()
        [self.pid] = self.app.pids()

    def tearDown(self):
        self.app.cleanup()

    def fetch(self, times):
        """Asks for every phrase `times` times in a row inside the page: the
        number of phrases of the last answer."""
        return self.s.execute_async(
            "const [times, done] = arguments; (async () => {"
            " let n = 0;"
            " for (let i = 0; i < times; i++)"
            "   n = (await window.__PELLORIN__.invoke('get_all_phrases', {user_id: 'guest'})).length;"
            " done(n); })().catch(e => done(String(e)));", times)

    def test_repeated_large_answers_leave_the_programs_memory_flat(self):
        kind, value = self.s.invoke("import_data", {"data": library()})
        self.assertEqual(kind, "ok", value)
        self.assertGreaterEqual(self.fetch(WARM_UP), PHRASES)
        time.sleep(1)
        before = kib(self.pid, "VmRSS")
        self.assertGreaterEqual(self.fetch(REPEATS), PHRASES)
        time.sleep(1)
        after = kib(self.pid, "VmRSS")
        print(f"program RSS {before // 1024} MiB -> {after // 1024} MiB over {REPEATS} answers of {PHRASES} phrases")
        self.assertLess(after - before, ALLOWED_GROWTH_KIB)


if __name__ == "__main__":
    unittest.main()
