#!/usr/bin/env python3
"""Imports through the real window beside the sqlite3 shell.

For 10,000 and 20,000 phrases (20 groups in 4 categories): a JSON backup
imported into the emptied library through the settings view, then the sheet the
program exports of that library imported the same way, each timed from the
accepted file dialog to the completion message. Beside each, the floor: the
same phrase rows inserted by the sqlite3 shell in one transaction into a copy
of the program's database on the same disk (its groups in place, foreign keys
on). Each import and each floor runs RUNS times (3; PELLORIN_BENCH_RUNS sets
it); prints the medians and the ratio of the medians (target: at most 5), and
each run's time; asserts nothing.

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
from test_hostile_sheets import KEEP_TOASTS  # noqa: E402
from test_settings import TOAST  # noqa: E402
from ui import answer_file_dialog, follow_progress  # noqa: E402

GROUPS, CATEGORIES = 20, 4
RUNS = int(os.environ.get("PELLORIN_BENCH_RUNS", "3"))
STAMP = "2024-05-01T08:00:00.123+00:00"


def backup(rows):
    categories = [dict(id=f"c{i}", name=f"Category {i}", color="") for i in range(CATEGORIES)]
    groups = [dict(id=f"g{i}", name=f"Group {i:02d}", color="#10B981", category_id=f"c{i % CATEGORIES}")
              for i in range(GROUPS)]
    phrases = [dict(text=f"Reply number {i}: thanks for waiting, your order ships today",
                    title=f"Title {i}" if i % 3 else None, group_id=f"g{i % GROUPS}") for i in range(rows)]
    return dict(phrases=phrases, groups=groups, categories=categories)


def sql_text(v):
    return "NULL" if v is None else "'" + str(v).replace("'", "''") + "'"


def floor_seconds(db_copy, data, group_ids):
    """The sqlite3 shell inserting the phrase rows in one transaction, into
    the copy emptied of its phrases beforehand (not timed)."""
    subprocess.run(["sqlite3", db_copy, "DELETE FROM phrases;"], check=True, capture_output=True)
    lines = ["PRAGMA foreign_keys = ON;", "BEGIN IMMEDIATE;"]
    for i, p in enumerate(data["phrases"]):
        group = group_ids[p["group_id"]]
        lines.append("INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
                     "is_deleted, deleted_at, is_dirty, created_at, updated_at) VALUES ("
                     f"'{i:08d}-0000-4000-8000-000000000000', 'guest', {sql_text(p['text'])}, "
                     f"{sql_text(p['title'])}, NULL, '{group}', NULL, {i // GROUPS}, 0, NULL, 1, "
                     f"'{STAMP}', '{STAMP}');")
    lines.append("COMMIT;")
    script = "\n".join(lines).encode()
    start = time.perf_counter()
    subprocess.run(["sqlite3", db_copy], input=script, check=True, capture_output=True)
    return time.perf_counter() - start


def main():
    rows_list = [int(a) for a in sys.argv[1:]] or [10_000, 20_000]
    if not shutil.which("sqlite3"):
        sys.exit("sqlite3 is not installed")
    app = App()
    s = app.start()
    s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0", 60)
    s.execute("document.querySelector('.settings-toggle').click()")
    s.wait_for("return !!document.querySelector('.settings-tab .import-data')", 60)

    def toast(text):
        follow_progress(lambda: s.execute(TOAST), lambda shown: text in shown)

    def clear():
        s.execute("document.querySelector('.clear-data').click()")
        s.wait_for("return !!document.querySelector('.confirm-panel')")
        s.execute("document.querySelector('.confirm-panel button:last-of-type').click()")
        toast("Data cleared successfully")

    # Each toast is kept as it shows, so that a poll that comes late still
    # finds the import's end.
    ended = ("const shown = window.__shownToasts.at(-1) || '';"
             "return [shown, document.querySelector('.import-data').disabled]")

    def run_import(path, rows):
        s.execute(KEEP_TOASTS)
        s.execute("document.querySelector('.import-data').click()")
        answer_file_dialog("Open File", path, app.env)
        start = time.monotonic()
        state = follow_progress(lambda: s.execute(ended),
                                lambda st: ("Import completed" in st[0] or "failed" in st[0].lower()
                                            or "too large" in st[0]) and not st[1], step=0.05)
        seconds = time.monotonic() - start
        ok = f"Successfully imported {rows} phrases" in state[0] and "failed" not in state[0].lower()
        return seconds, ok, state[0]

    def group_ids():
        kind, groups = s.invoke("get_all_groups", {})
        return {f"g{int(g['name'].split()[1])}": g["id"] for g in groups}

    results = []
    work = tempfile.mkdtemp(prefix="pellorin-import-bench-", dir=app.home)  # the disk of the database
    try:
        for rows in rows_list:
            data = backup(rows)
            source = os.path.join(work, f"backup-{rows}.json")
            with open(source, "w", encoding="utf-8") as f:
                json.dump(data, f, ensure_ascii=False)
            print(f"importing {rows:,} phrases from a JSON backup ...", file=sys.stderr, flush=True)
            json_runs = []
            for _ in range(RUNS):
                clear()
                json_runs.append(run_import(source, rows))
            copy = os.path.join(work, "floor.db")
            floors = []
            for _ in range(RUNS):
                shutil.copyfile(os.path.join(app.data_dir, "pellorin.db"), copy)
                floors.append(floor_seconds(copy, data, group_ids()))
            results.append((f"JSON backup, {rows:,} rows", json_runs, floors))

            sheet = os.path.join(work, f"sheet-{rows}.xlsx")
            s.execute("document.querySelector('.export-data').click()")
            answer_file_dialog("Save File", sheet, app.env)
            toast("Export successful!")
            print(f"importing the sheet of {rows:,} rows ...", file=sys.stderr, flush=True)
            sheet_runs = []
            for _ in range(RUNS):
                clear()
                sheet_runs.append(run_import(sheet, rows))
            results.append((f"sheet, {rows:,} rows", sheet_runs, floors))
    finally:
        app.cleanup()

    print(f"imports through the settings view beside the sqlite3 shell's one transaction, medians of {RUNS} runs"
          " (target: ratio at most 5)")
    print(f"{'import':<26}{'window':>10}{'sqlite3':>10}{'ratio':>8}  outcome; each run: window / sqlite3")
    for name, runs, floors in results:
        seconds, floor = statistics.median(r[0] for r in runs), statistics.median(floors)
        failed = [text for _, ok, text in runs if not ok]
        outcome = "whole" if not failed else f"NOT WHOLE: {failed[0]}"
        each = ", ".join(f"{r[0]:.2f}" for r in runs) + " / " + ", ".join(f"{f:.2f}" for f in floors)
        print(f"{name:<26}{seconds:>8.2f} s{floor:>8.2f} s{seconds / floor:>8.1f}  {outcome}; {each}")


if __name__ == "__main__":
    main()
