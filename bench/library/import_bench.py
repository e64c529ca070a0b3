#!/usr/bin/env python3
"""Imports through the real window beside the sqlite3 shell.

For 10,000 and 20,000 phrases (20 groups in 4 categories): a JSON backup
imported into the emptied library through the settings view, and the sheet the
program exports of that library imported the same way. Then a library of 4,000
groups in 40 categories with two phrases each (8,000 rows): its JSON backup
and its sheet. Beside each, the floor: the same rows inserted by the sqlite3
shell in one transaction into a copy of the program's database on the same
disk (foreign keys on; for 20 groups only the phrases, into the groups in
place; for 4,000 groups the categories, groups and phrases into the emptied
library). The JSON import, the sheet import and the floor take turns, RUNS
times each (3; PELLORIN_BENCH_RUNS sets it), so that a change of the machine's
load falls on all three alike; prints the medians, the ratios of the medians
(targets: the sheet at most 3, JSON at most 2) and each run's time.

Each import is timed in the page, from the moment the open dialog's answer
reaches it (the import button turns disabled) to the completion message (the
button enabled again): watching from here would start the clock only once
the dialog is seen gone, 0.05 to 0.12 s late, and end it at the next poll.

Last, a JSON backup of about 50 MB (PELLORIN_BENCH_LARGE_MB; 0 leaves it out),
as large as a user's library gets, imported while the PSS of the window's
processes (the program and its web processes) is read every 0.1 s: prints
their PSS before, at the peak and after, and the longest wait for a script
round trip to the page meanwhile (the page answering). Asserts nothing.

Run inside scripts/with-display.sh from tests/e2e (it uses the end-to-end
harness); PELLORIN_BINARY names another build of the program to measure.

Usage: import_bench.py [rows ...]
"""

import json
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import App  # noqa: E402
from test_hostile_sheets import window_and_tree_kib  # noqa: E402
from test_settings import TOAST  # noqa: E402
from ui import answer_file_dialog, follow_progress  # noqa: E402

GROUPS, CATEGORIES = 20, 4
MANY_GROUPS = int(os.environ.get("PELLORIN_BENCH_GROUPS", "4000"))  # 0 leaves the case out
MANY_CATEGORIES, PER_GROUP = 40, 2
RUNS = int(os.environ.get("PELLORIN_BENCH_RUNS", "3"))
LARGE_MB = float(os.environ.get("PELLORIN_BENCH_LARGE_MB", "50"))
STAMP = "2024-05-01T08:00:00.123+00:00"

# Keeps each toast as it shows and the page's clock at the import's start and
# end: the import button disabled once the open dialog has answered, enabled
# again at the end.
WATCH_IMPORT = """
window.__shownToasts = [];
window.__importStart = null;
window.__importEnd = null;
if (!window.__importWatch) {
  window.__importWatch = new MutationObserver(() => {
    const now = performance.now();
    const button = document.querySelector('.import-data');
    if (button && button.disabled && window.__importStart === null) window.__importStart = now;
    if (button && !button.disabled && window.__importStart !== null && window.__importEnd === null) {
      window.__importEnd = now;
    }
    const t = document.querySelector('.settings-tab .toast');
    const text = t ? t.textContent.trim() : '';
    if (text && window.__shownToasts.at(-1) !== text) window.__shownToasts.push(text);
  });
  window.__importWatch.observe(document.body,
    { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['disabled'] });
}
"""
IMPORT_STATE = ("return [window.__shownToasts.at(-1) || '', window.__importStart, window.__importEnd,"
                " window.__shownToasts.length]")


def phrase_text(i, long=False):
    base = f"Reply number {i}: thanks for waiting, your order ships today"
    if not long:
        return base
    # About 500 bytes: the kind of text a support library keeps, in two scripts.
    return (base + ". " + "We are sorry for the delay; a colleague will call you back within the hour. " * 4
            + "感谢您的耐心等待，我们会尽快处理您的订单。" * 3)


def record(kind, **fields):
    """A record with every key the program's own backup writes."""
    base = dict(user_id="guest", sort_order=0, is_deleted=0, deleted_at=None, is_dirty=1,
                created_at=STAMP, updated_at=STAMP)
    keys = {"phrase": ["id", "user_id", "text", "title", "title_color", "group_id", "hotkey", "sort_order",
                       "is_deleted", "deleted_at", "is_dirty", "created_at", "updated_at"],
            "group": ["id", "user_id", "name", "color", "category_id", "sort_order", "is_deleted", "deleted_at",
                      "is_dirty", "created_at", "updated_at"],
            "category": ["id", "user_id", "name", "color", "sort_order", "is_deleted", "deleted_at", "is_dirty",
                         "created_at", "updated_at"]}[kind]
    merged = {**base, **fields}
    return {k: merged.get(k) for k in keys}


def backup(rows, groups=GROUPS, categories=CATEGORIES, long=False):
    cats = [record("category", id=f"c{i}", name=f"Category {i}", color="") for i in range(categories)]
    grps = [record("group", id=f"g{i}", name=f"Group {i:04d}", color="#10B981", category_id=f"c{i % categories}")
            for i in range(groups)]
    phrases = [record("phrase", id=f"p{i}", text=phrase_text(i, long), title=f"Title {i}" if i % 3 else None,
                      group_id=f"g{i % groups}", sort_order=i // groups) for i in range(rows)]
    return dict(phrases=phrases, groups=grps, categories=cats,
                settings=dict(theme="system", language="en", alwaysOnTop=True, autostart=False, globalHotkey=""))


def sql_text(v):
    return "NULL" if v is None else "'" + str(v).replace("'", "''") + "'"


def phrase_insert(i, p, group):
    return ("INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
            "is_deleted, deleted_at, is_dirty, created_at, updated_at) VALUES ("
            f"'{i:08d}-0000-4000-8000-000000000000', 'guest', {sql_text(p['text'])}, "
            f"{sql_text(p['title'])}, NULL, '{group}', NULL, {p['sort_order']}, 0, NULL, 1, "
            f"'{STAMP}', '{STAMP}');")


def floor_seconds(db_copy, lines):
    """The sqlite3 shell running `lines` in one transaction on the copy."""
    script = "\n".join(["PRAGMA foreign_keys = ON;", "BEGIN IMMEDIATE;", *lines, "COMMIT;"]).encode()
    start = time.perf_counter()
    subprocess.run(["sqlite3", db_copy], input=script, check=True, capture_output=True)
    return time.perf_counter() - start


def phrases_floor(data, group_ids):
    """The phrase rows into the groups already in the library."""
    return [phrase_insert(i, p, group_ids[p["group_id"]]) for i, p in enumerate(data["phrases"])]


def whole_library_floor(data):
    """Categories, groups and phrases into an empty library."""
    lines = []
    for c in data["categories"]:
        lines.append("INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, "
                     f"is_dirty, created_at, updated_at) VALUES ('{c['id']}', 'guest', {sql_text(c['name'])}, '', "
                     f"0, 0, NULL, 1, '{STAMP}', '{STAMP}');")
    for g in data["groups"]:
        lines.append("INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, "
                     f"deleted_at, is_dirty, created_at, updated_at) VALUES ('{g['id']}', 'guest', "
                     f"{sql_text(g['name'])}, '', '{g['category_id']}', 0, 0, NULL, 1, '{STAMP}', '{STAMP}');")
    lines += [phrase_insert(i, p, p["group_id"]) for i, p in enumerate(data["phrases"])]
    return lines


def result_line(name, runs, floors, target):
    seconds, floor = statistics.median(r[0] for r in runs), statistics.median(floors)
    failed = [text for _, ok, text in runs if not ok]
    outcome = "whole" if not failed else f"NOT WHOLE: {failed[0]}"
    each = ", ".join(f"{r[0]:.2f}" for r in runs) + " / " + ", ".join(f"{f:.2f}" for f in floors)
    return f"{name:<28}{seconds:>8.2f} s{floor:>8.2f} s{seconds / floor:>8.1f}{target:>7}x  {outcome}; {each}"


def main():
    rows_list = [int(a) for a in sys.argv[1:]] or [10_000, 20_000]
    if not shutil.which("sqlite3"):
        sys.exit("sqlite3 is not installed")
    app = App()
    s = app.start()
    s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0", 60)
    s.execute("document.querySelector('.settings-toggle').click()")
    s.wait_for("return !!document.querySelector('.settings-tab .import-data')", 60)
    [pid] = app.pids()

    def toast(text):
        follow_progress(lambda: s.execute(TOAST), lambda shown: text in shown)

    def clear():
        s.execute("document.querySelector('.clear-data').click()")
        s.wait_for("return !!document.querySelector('.confirm-panel')")
        s.execute("document.querySelector('.confirm-panel button:last-of-type').click()")
        toast("Data cleared successfully")

    def run_import(path, rows, watch=None):
        """Seconds by the page's clock, whether every row came in, the last
        toast; watch() is called between the polls."""
        s.execute(WATCH_IMPORT)
        s.execute("document.querySelector('.import-data').click()")
        answer_file_dialog("Open File", path, app.env)

        def read():
            if watch:
                watch()
            return s.execute(IMPORT_STATE)
        # Creating thousands of groups one command each shows no progress for minutes.
        state = follow_progress(read, lambda st: st[2] is not None, stall=900, step=0.1)
        seconds = (state[2] - state[1]) / 1000
        ok = f"Successfully imported {rows} phrases" in state[0] and "failed" not in state[0].lower()
        return seconds, ok, state[0]

    def group_ids():
        kind, groups = s.invoke("get_all_groups", {})
        return {f"g{int(g['name'].split()[1])}": g["id"] for g in groups}

    def export_sheet(path):
        s.execute(WATCH_IMPORT)  # every toast kept: a short one is not missed between polls
        s.execute("document.querySelector('.export-data').click()")
        answer_file_dialog("Save File", path, app.env)
        follow_progress(lambda: s.execute("return window.__shownToasts.join('|')"),
                        lambda shown: "Export successful!" in shown)

    results = []
    large = None
    work = tempfile.mkdtemp(prefix="pellorin-import-bench-", dir=app.home)  # the disk of the database
    copy = os.path.join(work, "floor.db")

    def write_backup(data, name):
        path = os.path.join(work, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=2)
        return path

    def alternate(label, data, rows, floor_lines):
        """JSON, sheet and floor in turns; the sheet is the program's export
        of the library the JSON backup makes."""
        source = write_backup(data, f"{label}.json")
        clear()
        run_import(source, rows)
        sheet = os.path.join(work, f"{label}.xlsx")
        export_sheet(sheet)
        runs = {"json": [], "sheet": [], "floor": []}
        for n in range(RUNS):
            print(f"{label}: run {n + 1} of {RUNS} ...", file=sys.stderr, flush=True)
            clear()
            shutil.copyfile(os.path.join(app.data_dir, "pellorin.db"), copy)
            empty_copy = os.path.join(work, "empty.db")
            shutil.copyfile(copy, empty_copy)
            runs["json"].append(run_import(source, rows))
            if floor_lines is None:  # into the groups the import made
                shutil.copyfile(os.path.join(app.data_dir, "pellorin.db"), copy)
                subprocess.run(["sqlite3", copy, "DELETE FROM phrases;"], check=True, capture_output=True)
                runs["floor"].append(floor_seconds(copy, phrases_floor(data, group_ids())))
            else:
                runs["floor"].append(floor_seconds(empty_copy, floor_lines))
            clear()
            runs["sheet"].append(run_import(sheet, rows))
        results.append((f"JSON backup, {label}", runs["json"], runs["floor"], 2))
        results.append((f"sheet, {label}", runs["sheet"], runs["floor"], 3))
        for line in results[-2:]:
            print("so far: " + result_line(*line), file=sys.stderr, flush=True)

    try:
        for rows in rows_list:
            alternate(f"{rows:,} rows", backup(rows), rows, None)
        if MANY_GROUPS > 0:
            many = backup(MANY_GROUPS * PER_GROUP, MANY_GROUPS, MANY_CATEGORIES)
            alternate(f"{MANY_GROUPS:,} groups", many, len(many["phrases"]), whole_library_floor(many))

        if LARGE_MB > 0:
            sample = json.dumps(backup(1000, 200, 20, long=True), ensure_ascii=False, indent=2).encode()
            rows = int(LARGE_MB * 1e6 / len(sample) * 1000)
            path = write_backup(backup(rows, 200, 20, long=True), "large.json")
            mb = os.path.getsize(path) / 1e6
            print(f"importing a {mb:.1f} MB JSON backup of {rows:,} phrases ...", file=sys.stderr, flush=True)
            clear()
            time.sleep(2)
            before = window_and_tree_kib(pid)[0]
            peak = [before]
            longest = [0.0]

            def watch():
                peak[0] = max(peak[0], window_and_tree_kib(pid)[0])
                start = time.monotonic()
                s.execute("return 1")
                longest[0] = max(longest[0], time.monotonic() - start)
            seconds, ok, text = run_import(path, rows, watch)
            time.sleep(2)
            after = window_and_tree_kib(pid)[0]
            large = (mb, rows, seconds, ok, text, before, peak[0], after, longest[0])
    finally:
        app.cleanup()

    print(f"imports through the settings view beside the sqlite3 shell's one transaction, medians of {RUNS}"
          " alternating runs, timed in the page from the open dialog's answer")
    print(f"{'import':<28}{'window':>10}{'sqlite3':>10}{'ratio':>8}{'target':>8}  outcome; each run: window / sqlite3")
    for line in results:
        print(result_line(*line))
    if large:
        mb, rows, seconds, ok, text, before, peak, after, longest = large
        print(f"JSON backup of {mb:.1f} MB ({rows:,} phrases): {seconds:.2f} s, {'whole' if ok else 'NOT WHOLE: ' + text};"
              f" window's PSS {before / 1024:.0f} MiB before, {peak / 1024:.0f} MiB at the peak"
              f" (+{(peak - before) / 1024:.0f} MiB; target at most +300), {after / 1024:.0f} MiB after;"
              f" longest script round trip meanwhile {longest:.2f} s")


if __name__ == "__main__":
    main()
