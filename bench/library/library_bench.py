#!/usr/bin/env python3
"""Library commands as whole processes beside the sqlite3 shell.

A library of 10,000 phrases in 200 groups and 20 categories. Each operation runs
as one process of the test driver (pellorin-invoke DB, one call on standard
input) and, on the same file in the same run, as the same SQL given to the
sqlite3 command-line shell in its JSON output mode (sqlite3 -json DB), which is
the floor: the query and its JSON with nothing else. Prints the median time of
each and the ratio (target: at most 1.2). Prints only; asserts nothing.

Usage: library_bench.py PATH/TO/pellorin-invoke [runs]
"""

import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHRASES, GROUPS, CATEGORIES = 10_000, 200, 20
STAMP = "2024-05-01T08:00:00.123456700"
WORDS = ("hello thanks order shipping refund today please check your account we will reply soon "
         "tracking number parcel warehouse address update invoice payment received").split()


def ident(kind, n):
    return f"{kind:0>8}-0000-4000-8000-{n:012d}"


def library():
    cats = [dict(id=ident("c", i), user_id="guest", name=f"Category {i:02d}", color="#336699",
                 sort_order=i, is_deleted=0, deleted_at=None, is_dirty=0,
                 created_at=STAMP + "Z", updated_at=STAMP + "Z") for i in range(CATEGORIES)]
    groups = [dict(id=ident("g", i), user_id="guest", name=f"Group {i:03d}", color="#6366f1",
                   category_id=ident("c", i % CATEGORIES), sort_order=i, is_deleted=0, deleted_at=None,
                   is_dirty=0, created_at=STAMP + "Z", updated_at=STAMP + "Z") for i in range(GROUPS)]
    phrases = []
    for i in range(PHRASES):
        text = " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(12)) + f" no. {i}"
        if i % 100 == 42:  # about 1% hold the search word
            text += " zebra"
        phrases.append(dict(id=ident("p", i), user_id="guest", text=text,
                            title=f"Reply {i}" if i % 3 else None, title_color=None,
                            group_id=ident("g", i % GROUPS), hotkey=None, sort_order=i // GROUPS,
                            is_deleted=0, deleted_at=None, is_dirty=1,
                            created_at=STAMP + "Z", updated_at=STAMP + "Z"))
    return dict(phrases=phrases, groups=groups, categories=cats, exported_at=STAMP + "Z", version="2.0")


def sql_text(v):
    if v is None:
        return "NULL"
    if isinstance(v, int):
        return str(v)
    return "'" + v.replace("'", "''") + "'"


def stored(v):
    return v[:-1] + "+00:00" if isinstance(v, str) and v.endswith("Z") and v.startswith("2024-") else v


PHRASE_COLUMNS = ("id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
                  "deleted_at, is_dirty, created_at, updated_at")
GROUP_COLUMNS = ("id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, is_dirty, "
                 "created_at, updated_at")
CATEGORY_COLUMNS = "id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, created_at, updated_at"


def insert_sql(table, columns, record):
    names = [c.strip() for c in columns.split(",")]
    values = ", ".join(sql_text(stored(record[n])) if n != "user_id" else "'guest'" for n in names)
    return f"INSERT INTO {table} ({columns}) VALUES ({values});"


def operations(data):
    search = ("SELECT " + PHRASE_COLUMNS + " FROM phrases WHERE user_id = 'guest' AND is_deleted = 0 "
              "AND (text LIKE '%zebra%' ESCAPE '\\' OR title LIKE '%zebra%' ESCAPE '\\') "
              "ORDER BY sort_order, updated_at DESC;")
    all_phrases = ("SELECT " + PHRASE_COLUMNS + " FROM phrases WHERE user_id = 'guest' AND is_deleted = 0 "
                   "ORDER BY group_id, sort_order, updated_at DESC;")
    export = "\n".join([
        "BEGIN;", all_phrases,
        "SELECT " + GROUP_COLUMNS + " FROM phrase_groups WHERE user_id = 'guest' AND is_deleted = 0 "
        "ORDER BY sort_order, name;",
        "SELECT " + CATEGORY_COLUMNS + " FROM categories WHERE user_id = 'guest' AND is_deleted = 0 "
        "ORDER BY sort_order, name;",
        "COMMIT;"])
    imports = ["PRAGMA foreign_keys = ON;", "BEGIN IMMEDIATE;",
               "DELETE FROM phrases WHERE user_id = 'guest';",
               "DELETE FROM phrase_groups WHERE user_id = 'guest';",
               "DELETE FROM categories WHERE user_id = 'guest';"]
    imports += [insert_sql("categories", CATEGORY_COLUMNS, c) for c in data["categories"]]
    imports += [insert_sql("phrase_groups", GROUP_COLUMNS, g) for g in data["groups"]]
    imports += [insert_sql("phrases", PHRASE_COLUMNS, p) for p in data["phrases"]]
    imports.append("COMMIT;")
    pairs = [[ident("p", i * 20), 500 - i] for i in range(500)]
    reorder = ["PRAGMA foreign_keys = ON;", "BEGIN IMMEDIATE;"]
    reorder += [f"UPDATE phrases SET sort_order = {o}, is_dirty = 1, updated_at = '{STAMP}+00:00' "
                f"WHERE id = '{i}' AND user_id = 'guest';" for i, o in pairs]
    reorder.append("COMMIT;")

    def call(cmd, args):
        return json.dumps({"cmd": cmd, "args": args}, ensure_ascii=False, separators=(",", ":")) + "\n"

    return [
        ("get_all_phrases", call("get_all_phrases", {}), all_phrases),
        ("search_phrases (~1%)", call("search_phrases", {"query": "zebra"}), search),
        ("export_data", call("export_data", {}), export),
        ("import_data", call("import_data", {"data": data}), "\n".join(imports)),
        ("reorder_phrases (500)", call("reorder_phrases", {"phrase_orders": pairs}), "\n".join(reorder)),
    ]


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(argv, stdin_bytes):
    """Wall time and CPU time (user and system) of one process, and its output."""
    cpu_before = cpu_seconds()
    start = time.perf_counter()
    done = subprocess.run(argv, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start, cpu_seconds() - cpu_before
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')[:500]}")
    return elapsed, done.stdout


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    driver = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    shell = shutil.which("sqlite3")
    if not shell:
        sys.exit("sqlite3 is not installed")
    data = library()
    with tempfile.TemporaryDirectory(prefix="pellorin-library-bench-") as tmp:
        db = os.path.join(tmp, "pellorin.db")
        _, out = run([driver, db], operations(data)[3][1].encode())
        answers = [line for line in out.splitlines() if line.startswith(b'{"ok"') or line.startswith(b'{"err"')]
        if answers != [b'{"ok":null}']:
            sys.exit(f"setting up the library failed: {answers[:1]}")
        print(f"library: {PHRASES} phrases, {GROUPS} groups, {CATEGORIES} categories; median of {runs} runs")
        print("wall time, and in brackets the CPU time (user and system), which a busy machine disturbs less")
        print(f"{'operation':<24}{'pellorin-invoke':>24}{'sqlite3 -json':>24}{'ratio':>8}{'cpu ratio':>11}")
        for name, call_line, sql in operations(data):
            ours, floor = [], []
            run([driver, db], call_line.encode())  # warm the page cache for both
            for _ in range(runs):
                elapsed, out = run([driver, db], call_line.encode())
                failure = out.find(b'{"err"')
                if failure >= 0:
                    sys.exit(name + ": " + out[failure:failure + 300].decode(errors="replace"))
                ours.append(elapsed)
                floor.append(run([shell, "-json", db], sql.encode())[0])
            a, b = (statistics.median(t[0] for t in ours), statistics.median(t[0] for t in floor))
            ac, bc = (statistics.median(t[1] for t in ours), statistics.median(t[1] for t in floor))
            print(f"{name:<24}{a * 1000:>10.1f} ms ({ac * 1000:6.1f} ms){b * 1000:>10.1f} ms ({bc * 1000:6.1f} ms)"
                  f"{a / b:>8.2f}{ac / bc if bc else float('nan'):>11.2f}")


if __name__ == "__main__":
    main()
