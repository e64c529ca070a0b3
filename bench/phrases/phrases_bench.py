#!/usr/bin/env python3
"""The phrase list in the real window: a library of 10,000 phrases in 20
groups beside the guide content of a first start (65 phrases). For each it
prints the median of several runs of:

- list drawn: from the start of the page's load to its cards on screen;
- search: from the keystroke to the matching cards on screen;
- editor: from the click on the add button to the phrase editor on screen;
- drag stored: from the drop of a phrase in sort mode to the new order drawn
  from the reloaded list (the stored order);
- imports through the settings view: a JSON backup of 10,000 phrases into an
  empty library, then the sheet the program exports of it (10,000 rows), each
  from the chosen file to the completion message, with the PSS of the process
  tree before and after (one run each).

"On screen" is two animation frames after the change was made to the page.
Prints only; asserts nothing. Run inside scripts/with-display.sh from
tests/e2e (it uses the end-to-end harness).

Usage: phrases_bench.py [runs]
"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import App  # noqa: E402
from test_settings import IMPORT_STATE, TOAST  # noqa: E402
from ui import answer_file_dialog, follow_progress  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
PHRASES, GROUPS = 10_000, 20
STAMP = "2026-01-01T00:00:00Z"
WORDS = ("hello thanks order shipping refund today please check your account we will reply soon "
         "tracking number parcel warehouse address update invoice payment received").split()

# Resolves after two animation frames: what the page changed is then painted.
FRAMES = "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"


def ident(kind, n):
    return f"{kind:0>8}-0000-4000-8000-{n:012d}"


def big_library():
    groups = [dict(id=ident("g", i), user_id="guest", name=f"Group {i:02d}", color="", category_id=None,
                   sort_order=i + 1, is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP)
              for i in range(GROUPS)]
    phrases = []
    for i in range(PHRASES):
        text = " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(12)) + f" no. {i}"
        if i % 100 == 42:
            text += " zebra"
        phrases.append(dict(id=ident("p", i), user_id="guest", text=text, title=f"Reply {i}" if i % 3 else None,
                            title_color=None, group_id=ident("g", i % GROUPS), hotkey=None, sort_order=i // GROUPS,
                            is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP))
    return dict(phrases=phrases, groups=groups, categories=[], exported_at=STAMP, version="2.0")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30).stdout


class Bench:
    def __init__(self, library=None):
        self.app = App()
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
        if library:
            kind, value = self.s.invoke("import_data", {"data": library})
            assert kind == "ok", value
            self.s.refresh()
            self.s.wait_for("return document.querySelectorAll('.group-section').length >= 20 && !!document.querySelector('.phrase-card')", 120)
        [pid] = self.app.pids()
        self.window = xdotool("search", "--onlyvisible", "--pid", pid).split()[-1]

    def close(self):
        self.app.cleanup()

    def list_drawn(self):
        self.s.refresh()
        return self.s.execute_async(
            "const done = arguments[0]; (async () => {"
            " while (!document.querySelector('.phrase-card')) await new Promise(r => setTimeout(r, 2));"
            f" {FRAMES} done(performance.now()); }})();")

    def search(self, text, expected):
        return self.s.execute_async(
            "const [text, expected, done] = arguments; (async () => {"
            " const input = document.querySelector('.search-input');"
            " const start = performance.now();"
            " input.value = text; input.dispatchEvent(new Event('input', {bubbles: true}));"
            " const shown = () => document.querySelector('.search-banner')?.textContent.includes('(' + expected + ' ');"
            " while (!shown()) await new Promise(r => setTimeout(r, 1));"
            f" {FRAMES} const ms = performance.now() - start;"
            " input.value = ''; input.dispatchEvent(new Event('input', {bubbles: true}));"
            " while (document.querySelector('.search-banner')) await new Promise(r => setTimeout(r, 5));"
            f" {FRAMES} done(ms); }})();", text, expected)

    def editor(self):
        return self.s.execute_async(
            "const done = arguments[0]; (async () => {"
            " const start = performance.now(); document.querySelector('.add-phrase').click();"
            " while (!document.querySelector('.phrase-modal')) await new Promise(r => setTimeout(r, 1));"
            f" {FRAMES} const ms = performance.now() - start;"
            " document.querySelector('.phrase-modal .close-button').click();"
            " while (document.querySelector('.phrase-modal')) await new Promise(r => setTimeout(r, 5));"
            f" {FRAMES} done(ms); }})();")

    def point(self, selector):
        rect = self.s.execute("const el = document.querySelector(arguments[0]); el.scrollIntoView({block: 'center'});"
                              "const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                              selector)
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(values["X"]) + int(rect[0]), int(values["Y"]) + int(rect[1])

    def drag(self):
        """Drags the second phrase of the first section above the first one."""
        if not self.s.execute("return !!document.querySelector('.drag-handle')"):
            self.s.execute("document.querySelector('.sort-toggle').click()")
            self.s.wait_for("return !!document.querySelector('.drag-handle')", 60)
        section = self.s.execute("return document.querySelector('.group-section').dataset.groupId")
        items = f"[data-group-id='{section}'] .phrase-item"
        second = self.s.execute("return document.querySelector(arguments[0]).querySelector('.phrase-card')"
                                ".dataset.phraseId", f"{items}:nth-child(2)")
        x0, y0 = self.point(f"{items}:nth-child(2) .drag-handle")
        x1, y1 = self.point(f"{items}:nth-child(1) .drag-handle")
        xdotool("mousemove", "--sync", x0, y0)
        xdotool("mousedown", 1)
        for step in range(1, 11):
            xdotool("mousemove", "--sync", x0, y0 + (y1 - 8 - y0) * step // 10)
            time.sleep(0.03)
        time.sleep(0.2)
        # The page notes the time of the drop and waits for the stored order to be drawn.
        # A drop ends the native drag (drop, dragend) or, without one, the press (mouseup).
        self.s.execute("window.__dropAt = null; const at = () => { window.__dropAt ??= performance.now() };"
                       "for (const kind of ['drop', 'dragend', 'mouseup', 'pointerup'])"
                       " document.addEventListener(kind, at, {capture: true, once: true});")
        xdotool("mouseup", 1)
        return self.s.execute_async(
            "const [selector, id, done] = arguments; (async () => {"
            " const first = () => document.querySelector(selector)?.querySelector('.phrase-card')?.dataset.phraseId;"
            " const deadline = performance.now() + 20000;"
            " while ((window.__dropAt === null || first() !== id) && performance.now() < deadline)"
            "   await new Promise(r => setTimeout(r, 1));"
            f" {FRAMES} done(first() === id ? performance.now() - window.__dropAt : -1); }})();",
            f"{items}:nth-child(1)", second)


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


def median(values):
    good = [v for v in values if v is not None and v >= 0]
    return statistics.median(good) if good else float("nan")


def measure(bench, search_text, expected):
    figures = {}
    figures["list drawn"] = median([bench.list_drawn() for _ in range(RUNS)])
    figures["search"] = median([bench.search(search_text, expected) for _ in range(RUNS)])
    figures["editor"] = median([bench.editor() for _ in range(RUNS)])
    figures["drag stored"] = median([bench.drag() for _ in range(RUNS)])
    return figures


def main():
    small = Bench()
    try:
        kind, phrases = small.s.invoke("search_phrases", {"query": "phrase"})
        guide = measure(small, "phrase", len(phrases))
        kind, all_phrases = small.s.invoke("get_all_phrases")
        count_small = len(all_phrases)
    finally:
        small.close()
    large = Bench(big_library())
    try:
        big = measure(large, "zebra", PHRASES // 100)
    finally:
        large.close()
    print(f"phrase list, median of {RUNS} runs (ms): guide content ({count_small} phrases) "
          f"vs {PHRASES:,} phrases in {GROUPS} groups")
    print(f"{'step':<14}{'guide':>10}{'10,000':>10}{'ratio':>8}   goal")
    for step in guide:
        ratio = big[step] / guide[step] if guide[step] else float("nan")
        goal = "<= 1.3" if step == "list drawn" else "<= 3" + (", <= 100 ms" if step == "search" else "")
        print(f"{step:<14}{guide[step]:>10.1f}{big[step]:>10.1f}{ratio:>8.2f}   {goal}")
    figures = imports()
    print()
    print(f"imports of {PHRASES:,} rows through the settings view (one run each; goal: seconds, memory flat)")
    print(f"{'file':<14}{'seconds':>10}{'rows/s':>10}{'PSS before':>13}{'PSS after':>12}")
    for name, (seconds, before, after) in figures.items():
        print(f"{name:<14}{seconds:>10.1f}{PHRASES / seconds:>10.0f}{before:>10.1f} MiB{after:>8.1f} MiB")


if __name__ == "__main__":
    main()
