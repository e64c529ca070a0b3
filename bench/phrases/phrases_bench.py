#!/usr/bin/env python3
"""The phrase list in the real window: a library of 10,000 phrases in 20
groups beside the guide content of a first start (65 phrases), the two
programs running side by side and taking turns at each step, run by run. For
each it prints the median of several runs of:

- list drawn: from the start of the page's load to its cards on screen;
- search: from the keystroke to the matching cards on screen;
- clear: from the click on the search box's clear button to the whole list
  on screen again;
- editor: from the click on the add button to the phrase editor on screen;
- drag stored: from the drop of a phrase in sort mode to the new order drawn
  from the reloaded list (the stored order);
- the web process's PSS after a rest, before and after 100 steps of each
  kind on 5,000 phrases: a search typed and cleared, a visit to the settings
  view with a language switch, the phrase editor opened and closed, a drag;
- imports through the settings view: a JSON backup of 10,000 phrases into an
  empty library, then the sheet the program exports of it (10,000 rows), each
  from the chosen file to the completion message, with the PSS of the process
  tree before and after (one run each).

"On screen" is two animation frames after the change was made to the page.
Then, beside CopyQ where it is installed (beside_copyq.py; it installs
nothing and says so when CopyQ is missing), the same 10,000 texts in both, the
two timed the same way from outside, taking turns run by run: the filter (a
word typed key by key), the clear, and the start (a fresh process of each to
its list on screen: Pellorin's first cards, started as a user starts it, on a
copy of a home holding the 10,000); medians with the machine's load; then the window at rest on the 10,000 beside CopyQ's and a bare page of
the same engine, all three at once: the idle CPU (share of a core), the
wake-ups and the PSS of each process tree (idle_bench.py).

Prints only; asserts nothing. Run inside scripts/with-display.sh from
tests/e2e (it uses the end-to-end harness). `--list` measures the list alone
(the steps above and CopyQ's), without the memory runs and the imports;
`--beside` only the steps beside CopyQ; `--start` only the start beside
CopyQ, and `--start=EXECUTABLE` the same with an older build's executable
taking turns with this one (the before and after of a change).

Usage: phrases_bench.py [runs] [--list | --beside | --start[=EXECUTABLE]]
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
import page_steps  # noqa: E402
import beside_copyq  # noqa: E402
from harness import BINARY, OUTSIDE_SERVICES, App  # noqa: E402
from page_steps import STAMP, PageSteps, floor_kib, ident, mib, web_process  # noqa: E402
from test_settings import IMPORT_STATE, TOAST  # noqa: E402
from ui import answer_file_dialog, follow_progress  # noqa: E402
from idle_bench import measure_idle, print_idle  # noqa: E402

RUNS = 5
PHRASES, GROUPS = 10_000, 20
# Steps per kind for the web process's memory, and the large library it runs on.
MEMORY_STEPS, MEMORY_PHRASES = 100, 5_000


def big_library(phrases=PHRASES):
    return page_steps.library(phrases, GROUPS)


class Bench(PageSteps):
    def __init__(self, library=None):
        self.app = App()
        self.app.start()
        super().__init__(self.app)
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
        if library:
            kind, value = self.s.invoke("import_data", {"data": library})
            assert kind == "ok", value
            self.s.refresh()
            self.s.wait_for("return document.querySelectorAll('.group-section').length >= 20 && !!document.querySelector('.phrase-card')", 120)

    def close(self):
        self.app.cleanup()

    def place(self, x):
        """The window moved to `x` on the screen."""
        page_steps.xdotool("windowmove", "--sync", self._window(), x, 40)

    def to_front(self):
        page_steps.xdotool("windowraise", self._window())

    def search_and_clear(self, text, expected):
        """As PageSteps.search, with the clear timed too: (search ms, clear ms)."""
        return self.run(
            "const [text, expected] = arguments; const start = performance.now();"
            "input($('.search-input'), text);"
            "const count = () => Number(($('.search-banner')?.textContent.match(/\\((\\d+) /) || [])[1] || -1);"
            "await until(() => count() === expected && $('.result-sections .phrase-card'), 'results of ' + text);"
            "await frames(); const ms = performance.now() - start;"
            "const cleared = performance.now(); $('.clear-search').click();"
            "await until(() => !$('.search-banner') && $('.library-sections .phrase-card'), 'search cleared');"
            "await frames(); done([ms, performance.now() - cleared]);", text, expected)


class StartedAfresh:
    """The program started as a process of its own, as a user starts it, on a
    copy of a home that holds `library` (made once through a WebDriver
    session, then quit), its window at `x` in the size of beside_copyq's:
    from the fork to its list region's final picture. `region`: the list's
    region in a window of that size (beside_copyq.PellorinSide.region)."""

    def __init__(self, library, x, region, binary=BINARY):
        self.binary = os.path.abspath(binary)
        self.x = x
        self.region = region
        self.root = tempfile.mkdtemp(prefix="pellorin-start-bench-")
        # One cache folder for all starts: the font cache is built once, as on a user's machine.
        self.cache = os.path.join(self.root, "cache")
        self.template = os.path.join(self.root, "template")
        self.proc = None
        app = App()
        try:
            s = app.start()
            s.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
            kind, value = s.invoke("import_data", {"data": library})
            assert kind == "ok", value
            app.stop()
            shutil.copytree(app.data_dir, os.path.join(self.template, "data", "org.quembrel.pellorin"), symlinks=True)
        finally:
            app.cleanup()
        self.picture = None

    # The page's console line of the whole phrase list set (the program in
    # test mode writes the page's console to its standard output).
    WHOLE_LIST_LINE = "加载的短语列表:".encode()

    def start(self, whole_list=None):
        """A fresh copy of the home, and the program started on it: the time of
        the fork. `whole_list`, an Event, is set once the page has set the
        whole phrase list."""
        self.stop()
        home = tempfile.mkdtemp(dir=self.root, prefix="home-")
        shutil.rmtree(home)
        shutil.copytree(self.template, home, symlinks=True)
        state = dict(width=beside_copyq.WIDTH, height=beside_copyq.HEIGHT, x=self.x, y=40, prev_x=self.x, prev_y=40,
                     maximized=False, visible=True, decorated=False, fullscreen=False)
        with open(os.path.join(home, "data", "org.quembrel.pellorin", ".window-state.json"), "w") as f:
            json.dump({"main": state}, f)
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=self.cache,
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), PELLORIN_AUTOMATION="1")
        for name in OUTSIDE_SERVICES:
            env["PELLORIN_SETTING_" + name] = "http://127.0.0.1:9"
        self.home = home
        start = time.monotonic()
        self.proc = subprocess.Popen([self.binary], env=env, stderr=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL if whole_list is None else subprocess.PIPE)
        if whole_list is not None:
            def follow(out):
                # Read to the end, so that the program never waits on a full pipe.
                for line in out:
                    if self.WHOLE_LIST_LINE in line:
                        whole_list.set()
            threading.Thread(target=follow, args=(self.proc.stdout,), daemon=True).start()
        return start

    def shown(self, screen):
        """Milliseconds from the fork to the list region's final picture (taken
        from the first start, uncounted, once the whole list has been set: on a
        loaded machine the list can rest longer than the quiet time before
        that); None past the step's limit."""
        whole_list = threading.Event() if self.picture is None else None
        start = self.start(whole_list)
        window = beside_copyq.window_of(pid=self.proc.pid)
        if whole_list is not None:
            whole_list.wait(beside_copyq.STEP_LIMIT_S)
            self.picture = screen.settled(window, self.region, quiet=2.0)
            return None
        return screen.until(window, self.region, self.picture, start)

    def stop(self):
        if self.proc is None:
            return
        for pid in reversed(tree(self.proc.pid)):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.proc.wait()
        self.proc = None
        shutil.rmtree(self.home, ignore_errors=True)

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total / 1024


def tree(pid):
    found, todo = [], [int(pid)]
    while todo:
        p = todo.pop()
        found.append(p)
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == p:
                            todo.append(int(entry))
                except OSError:
                    pass
    return found


def imports():
    """Seconds and PSS (before, after) of the two 10,000-row imports."""
    bench = Bench()
    s, app = bench.s, bench.app
    library = big_library()
    # A sheet row needs a category: the groups go into four categories.
    library["categories"] = [dict(id=ident("c", i), user_id="guest", name=f"Category {i}", color=None, sort_order=i,
                                  is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP)
                             for i in range(4)]
    for i, g in enumerate(library["groups"]):
        g["category_id"] = ident("c", i % 4)
    source = os.path.join(app.home, "large-backup.json")
    with open(source, "w", encoding="utf-8") as f:
        json.dump(library, f, ensure_ascii=False)
    memory = lambda: pss_mib(sum((tree(p) for p in app.pids()), []))  # noqa: E731

    def toast(text, timeout):
        deadline = time.monotonic() + timeout
        while text not in s.execute(TOAST):
            if time.monotonic() > deadline:
                raise TimeoutError(f"no toast {text!r}")
            time.sleep(0.05)

    def clear():
        print("clearing the library ...", file=sys.stderr, flush=True)
        s.execute("document.querySelector('.clear-data').click()")
        s.wait_for("return !!document.querySelector('.confirm-panel')")
        s.execute("document.querySelector('.confirm-panel button:last-of-type').click()")
        toast("Data cleared successfully", 60)

    def run_import(path):
        print(f"importing {os.path.basename(path)} ...", file=sys.stderr, flush=True)
        s.execute("document.querySelector('.import-data').click()")
        answer_file_dialog("Open File", path, app.env)
        start = time.monotonic()
        # Followed while its count moves on: a stalled import ends the run.
        follow_progress(lambda: s.execute(IMPORT_STATE),
                        lambda state: f"Successfully imported {PHRASES} phrases" in state[1], step=0.05)
        seconds = time.monotonic() - start
        s.wait_for("return !document.querySelector('.import-data').disabled", 60)
        return seconds

    figures = {}
    try:
        s.execute("document.querySelector('.settings-toggle').click()")
        s.wait_for("return !!document.querySelector('.settings-tab .import-data')", 60)
        clear()
        before = memory()
        seconds = run_import(source)
        figures["JSON backup"] = (seconds, before, memory())
        print(f"  {seconds:.1f} s", file=sys.stderr, flush=True)
        sheet = os.path.join(app.home, "large-sheet.xlsx")
        s.execute("document.querySelector('.export-data').click()")
        answer_file_dialog("Save File", sheet, app.env)
        toast("Export successful!", 120)
        clear()
        before = memory()
        seconds = run_import(sheet)
        figures["sheet"] = (seconds, before, memory())
        print(f"  {seconds:.1f} s", file=sys.stderr, flush=True)
    finally:
        bench.close()
    return figures


def memory_per_step_kind():
    """The web process's PSS after rests (the lowest of three, a few steps
    apart) before and after MEMORY_STEPS steps of each kind, on
    MEMORY_PHRASES phrases, after a warm-up of each."""
    bench = Bench(big_library(MEMORY_PHRASES))
    kinds = {
        "search and clear": lambda i: bench.search(bench.search_word(i)),
        "settings round": lambda i: bench.next_language_round(),
        "editor": lambda i: bench.editor(),
        "drag": lambda i: bench.drag(),
    }
    figures = {}
    try:
        web = web_process(bench.app)
        for name, step in kinds.items():
            print(f"{name}: {MEMORY_STEPS} steps ...", file=sys.stderr, flush=True)
            for i in range(10):
                step(i)
            between = lambda: [step(i) for i in range(5)]  # noqa: E731
            before = floor_kib(web, between)
            for i in range(MEMORY_STEPS):
                step(i)
            figures[name] = (mib(before), mib(floor_kib(web, between)))
            if name == "drag":
                bench.sort_mode(False)
    finally:
        bench.close()
    return figures


def median(values):
    good = [v for v in values if v is not None and v >= 0]
    return statistics.median(good) if good else float("nan")


STEPS = {
    "list drawn": lambda bench, text, expected: bench.list_drawn(),
    "search": lambda bench, text, expected: bench.search_and_clear(text, expected),
    "editor": lambda bench, text, expected: bench.editor(),
    "drag stored": lambda bench, text, expected: bench.drag(),
}
# Steps that time two things: their names.
PAIRS = {"search": ("search", "clear")}


def measure(cases, runs):
    """Each step's milliseconds for each case, the cases taking turns run by
    run (as bench/startup does), so that a slow spell of the machine weighs on
    both. `cases`: name -> (bench, search text, expected results)."""
    names = [name for step in STEPS for name in PAIRS.get(step, (step,))]
    samples = {name: {step: [] for step in names} for name in cases}
    for run in range(runs):
        for step, do in STEPS.items():
            for name, (bench, text, expected) in cases.items():
                bench.to_front()
                value = do(bench, text, expected)
                for part, v in zip(PAIRS.get(step, (step,)), value if step in PAIRS else (value,)):
                    samples[name][part].append(v)
        print(f"run {run + 1} of {runs} done", file=sys.stderr, flush=True)
    return samples


def load_text():
    with open("/proc/loadavg") as f:
        return "load " + " ".join(f.read().split()[:3]) + f" on {os.cpu_count()} cores"


def copyq_side_by_side(large, runs, word="zebra"):
    """The filter and the clear of the phrase list (`large`) and of CopyQ
    holding the same texts, and the start of each (a fresh process to its
    list on screen), taking turns run by run; None where CopyQ is missing."""
    if beside_copyq.copyq_missing():
        return None
    library = big_library()
    texts = [p["text"] for p in library["phrases"]]
    # The drag step leaves sort mode on; CopyQ has none.
    large.sort_mode(False)
    print("CopyQ: adding the texts ...", file=sys.stderr, flush=True)
    copyq = beside_copyq.CopyQ(texts, 1440)
    afresh = None
    try:
        screen = beside_copyq.Screen()
        ours = beside_copyq.PellorinSide(large, 960)
        sides = {"Pellorin": ours, "CopyQ": copyq}
        pictures = {name: beside_copyq.pictures(screen, side, word) for name, side in sides.items()}
        # Its window between the guide's (at 0) and the large library's.
        afresh = StartedAfresh(library, 480, ours.region())
        afresh.shown(screen)
        afresh.stop()
        samples = {name: {"filter": [], "clear": [], "start": []} for name in sides}
        loads = [load_text()]
        for run in range(runs):
            for name, side in sides.items():
                ms_filter, ms_clear = beside_copyq.filter_and_clear(screen, side, word, pictures[name])
                samples[name]["filter"].append(ms_filter)
                samples[name]["clear"].append(ms_clear)
            beside_copyq.pointer_away()
            samples["Pellorin"]["start"].append(afresh.shown(screen))
            afresh.stop()
            samples["CopyQ"]["start"].append(copyq_start(screen, copyq, pictures["CopyQ"][1]))
            loads.append(load_text())
            print(f"beside CopyQ: run {run + 1} of {runs} done", file=sys.stderr, flush=True)
        return samples, loads
    finally:
        if afresh:
            afresh.close()
        copyq.close()


def starts_side_by_side(large, runs, builds):
    """The start row alone: a fresh process of each build in `builds` (name:
    executable) and of CopyQ on the same 10,000 texts, from the fork to its
    list on screen, taking turns run by run; None where CopyQ is missing."""
    if beside_copyq.copyq_missing():
        return None
    library = big_library()
    texts = [p["text"] for p in library["phrases"]]
    print("CopyQ: adding the texts ...", file=sys.stderr, flush=True)
    copyq = beside_copyq.CopyQ(texts, 1440)
    started = {}
    try:
        screen = beside_copyq.Screen()
        region = beside_copyq.PellorinSide(large, 960).region()
        beside_copyq.pointer_away()
        whole = screen.settled(copyq.window, copyq.region())
        for name, binary in builds.items():
            started[name] = StartedAfresh(library, 480, region, binary)
            started[name].shown(screen)
            started[name].stop()
        samples = {name: {"start": []} for name in [*builds, "CopyQ"]}
        loads = [load_text()]
        for run in range(runs):
            for name, afresh in started.items():
                samples[name]["start"].append(afresh.shown(screen))
                afresh.stop()
            samples["CopyQ"]["start"].append(copyq_start(screen, copyq, whole))
            loads.append(load_text())
            print(f"starts: run {run + 1} of {runs} done", file=sys.stderr, flush=True)
        return samples, loads
    finally:
        for afresh in started.values():
            afresh.close()
        copyq.close()


def print_starts(result, runs):
    if result is None:
        print("beside CopyQ: copyq is not installed here (this bench installs nothing): not measured")
        return
    samples, loads = result
    theirs = samples["CopyQ"]["start"]
    print(f"start beside CopyQ, 10,000 texts each, median of {runs} alternating runs (ms, a fresh process of each "
          f"from the fork to its list region's final picture); {loads[0]} before, {loads[-1]} after")
    print(f"{'build':<14}{'ms':>10}{'CopyQ':>10}{'ratio':>8}{'run by run':>20}   goal")
    for name, steps in samples.items():
        if name == "CopyQ":
            continue
        ours = steps["start"]
        ratio = median(ours) / median(theirs) if median(theirs) else float("nan")
        print(f"{name:<14}{median(ours):>10.1f}{median(theirs):>10.1f}{ratio:>8.2f}"
              f"{paired_ratio(ours, theirs):>20}   <= 1.7")


def copyq_start(screen, side, whole):
    """CopyQ's whole list on screen from the start of its process (its window shown)."""
    start = side.restart_shown()
    try:
        side.window = beside_copyq.window_of(classname="copyq")
    except TimeoutError:
        print("CopyQ's window did not come up: the run's start is left out", file=sys.stderr, flush=True)
        return None
    # Where it comes up at another size, it is brought to the one measured.
    beside_copyq.xdotool("windowsize", "--sync", side.window, beside_copyq.WIDTH, beside_copyq.HEIGHT)
    beside_copyq.xdotool("windowmove", "--sync", side.window, side.x, 40)
    return screen.until(side.window, side.region(), whole, start, limit=20)


def paired_ratio(values, bases):
    """The median and quartiles of the ratios taken run by run."""
    ratios = sorted(v / b for v, b in zip(values, bases) if v is not None and b and v >= 0 and b >= 0)
    if not ratios:
        return "-"
    q = statistics.quantiles(ratios, n=4, method="inclusive") if len(ratios) > 1 else [ratios[0]] * 3
    return f"{statistics.median(ratios):.2f} ({q[0]:.2f}-{q[2]:.2f})"


def print_beside_copyq(result, runs):
    if result is None:
        print("beside CopyQ: copyq is not installed here (this bench installs nothing): not measured")
        return
    samples, loads = result
    print(f"beside CopyQ 10,000 texts each, median of {runs} alternating runs (ms, from outside: keystrokes and "
          f"clicks to the list region's final picture); {loads[0]} before, {loads[-1]} after")
    print(f"{'step':<14}{'Pellorin':>10}{'CopyQ':>10}{'ratio':>8}{'run by run':>20}   goal")
    goals = {"filter": "<= 2", "clear": "<= 2", "start": "<= 1.7"}
    for step in samples["Pellorin"]:
        ours, theirs = median(samples["Pellorin"][step]), median(samples["CopyQ"][step])
        ratio = ours / theirs if theirs else float("nan")
        by_run = paired_ratio(samples["Pellorin"][step], samples["CopyQ"][step])
        print(f"{step:<14}{ours:>10.1f}{theirs:>10.1f}{ratio:>8.2f}{by_run:>20}   {goals[step]}")
    print("(start: a fresh process of each, from the fork to its list region's final picture: Pellorin's first "
          "cards, CopyQ's list)")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    list_only = "--list" in sys.argv[1:]
    beside_only = "--beside" in sys.argv[1:]
    runs = int(args[0]) if args else RUNS
    if any(a == "--start" or a.startswith("--start=") for a in sys.argv[1:]):
        # --start=OLD: an older build's executable taking turns with this one.
        builds = {"Pellorin": BINARY}
        builds.update({"older build": a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--start=")})
        large = Bench(big_library())
        try:
            print_starts(starts_side_by_side(large, runs, builds), runs)
        finally:
            large.close()
        return
    if beside_only:
        large = Bench(big_library())
        try:
            print_beside_copyq(copyq_side_by_side(large, runs), runs)
        finally:
            large.close()
        return
    small = large = None
    beside = None
    try:
        small = Bench()
        kind, phrases = small.s.invoke("search_phrases", {"query": "phrase"})
        kind, all_phrases = small.s.invoke("get_all_phrases")
        count_small = len(all_phrases)
        large = Bench(big_library())
        # Side by side, so that the one measured is never under the other.
        small.place(0)
        large.place(960)
        load_before = load_text()
        samples = measure({"guide": (small, "phrase", len(phrases)), "10,000": (large, "zebra", PHRASES // 100)}, runs)
        load_after = load_text()
        beside = copyq_side_by_side(large, runs)
    finally:
        for bench in (small, large):
            if bench:
                bench.close()
    guide = {step: median(v) for step, v in samples["guide"].items()}
    big = {step: median(v) for step, v in samples["10,000"].items()}
    print(f"phrase list, median of {runs} runs (ms), the two taking turns: guide content ({count_small} phrases) "
          f"vs {PHRASES:,} phrases in {GROUPS} groups; the ratio of the medians, and the median (quartiles) of the "
          f"ratios run by run; {load_before} before, {load_after} after")
    print(f"{'step':<14}{'guide':>10}{'10,000':>10}{'ratio':>8}{'run by run':>20}   goal")
    for step in guide:
        ratio = big[step] / guide[step] if guide[step] else float("nan")
        goal = "<= 1.3" if step == "list drawn" else "<= 3" + (", <= 100 ms" if step == "search" else "")
        by_run = paired_ratio(samples["10,000"][step], samples["guide"][step])
        print(f"{step:<14}{guide[step]:>10.1f}{big[step]:>10.1f}{ratio:>8.2f}{by_run:>20}   {goal}")
    print()
    print_beside_copyq(beside, runs)
    print()
    print_idle(*measure_idle())
    if list_only:
        return
    memory = memory_per_step_kind()
    print()
    print(f"web process PSS after rests, per {MEMORY_STEPS} steps of each kind on {MEMORY_PHRASES:,} phrases "
          "(after a warm-up of 10; goal: flat)")
    print(f"{'step':<18}{'before':>12}{'after':>12}{'per 100':>12}")
    for name, (before, after) in memory.items():
        print(f"{name:<18}{before:>8.1f} MiB{after:>8.1f} MiB{(after - before) * 100 / MEMORY_STEPS:>+8.1f} MiB")
    figures = imports()
    print()
    print(f"imports of {PHRASES:,} rows through the settings view (one run each; goal: seconds, memory flat)")
    print(f"{'file':<14}{'seconds':>10}{'rows/s':>10}{'PSS before':>13}{'PSS after':>12}")
    for name, (seconds, before, after) in figures.items():
        print(f"{name:<14}{seconds:>10.1f}{PHRASES / seconds:>10.0f}{before:>10.1f} MiB{after:>8.1f} MiB")


if __name__ == "__main__":
    main()
