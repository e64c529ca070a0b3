"""End-to-end: the page's web process gives back what each redraw of the list
costs. Searches typed and cleared, and visits to the settings view with a
language switch (the phrase list is mounted afresh on each return), draw the
whole list again and again; after a warm-up, what the web process keeps must
stay about where it stood. A page that kept what each redraw cost (0.2 to
0.7 MiB a step) would grow by 40 to 140 MiB over these steps. What is
bounded is the process's own (anonymous) memory: its share of the libraries
and fonts it maps with other processes (10 to 40 MiB here) moves as other
web processes on the machine start and end.

The phrase editor opened and closed over 5,000 phrases must keep nothing
either: a dialog whose fields sat in a <form> left the web process 0.05 to
0.15 MiB larger at each opening, for as long as the page lived (+25 to +45
MiB over 300), which no collection or memory release of the engine gave
back.

Every reading follows the engine's own full release of memory (kept_kib):
what waits for the engine's next collection is not counted, so that a few
MiB kept do show, on a quiet machine or a loaded one."""

import unittest

from harness import App
from page_steps import PageSteps, kept_kib, library, mib, pss_kib, web_process

WARM_UP, STEPS = 30, 200
# A settings round with the next language after every four searches.
SEARCHES_PER_ROUND = 4
ALLOWED_GROWTH_MIB = 30
OWN = "Pss_Anon"
EDITOR_WARM_UP, EDITOR_OPENS, EDITOR_GROWTH_MIB = 50, 300, 10


class PageMemoryTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
        self.steps = PageSteps(self.app)

    def tearDown(self):
        self.app.cleanup()

    def step(self, n):
        if n % (SEARCHES_PER_ROUND + 1) == SEARCHES_PER_ROUND:
            self.steps.next_language_round()
        else:
            self.steps.search(self.steps.search_word(n))

    def test_searches_and_view_switches_leave_the_web_process_flat(self):
        web = web_process(self.app)
        n = 0

        def steps(count):
            nonlocal n
            for _ in range(count):
                self.step(n)
                n += 1

        steps(WARM_UP)
        before = kept_kib(web, field=OWN)
        steps(STEPS)
        after = kept_kib(web, field=OWN)
        print(f"web process's own memory after the engine's release {mib(before):.1f} MiB -> {mib(after):.1f} MiB"
              f" over {STEPS} steps"
              f" (PSS now {mib(pss_kib(web)):.1f} MiB)")
        self.assertLess(mib(after - before), ALLOWED_GROWTH_MIB)

    def test_editor_openings_leave_the_web_process_flat(self):
        kind, value = self.s.invoke("import_data", {"data": library(5_000, 20)})
        self.assertEqual(kind, "ok", value)
        self.s.refresh()
        self.s.wait_for("return document.querySelectorAll('.group-section').length >= 20"
                        " && !!document.querySelector('.phrase-card')", 120)
        web = web_process(self.app)

        def openings(count):
            for _ in range(count):
                self.steps.editor()

        openings(EDITOR_WARM_UP)
        before = kept_kib(web, field=OWN)
        openings(EDITOR_OPENS)
        after = kept_kib(web, field=OWN)
        print(f"web process's own memory after the engine's release {mib(before):.1f} MiB -> {mib(after):.1f} MiB"
              f" over {EDITOR_OPENS} editor openings")
        self.assertLess(mib(after - before), EDITOR_GROWTH_MIB)


if __name__ == "__main__":
    unittest.main()
