#!/usr/bin/env python3
"""A working day in the real window on a library of 5,000 phrases: mixed
steps in turn (searches typed and cleared, settings rounds with a language
switch, the phrase editor, drags in sort mode, copies, edits), with the web
process's PSS printed every 50 steps and after rests at step 50 and at the
end (the lowest of three rests a few steps apart). Beside the rested level,
the raw samples a user meets while working: the PSS read after every step
(rests left out), and for each five minutes of steps the lowest of them (the
five-minute lows), with their rise per hour. Prints only; asserts nothing. Run
inside scripts/with-display.sh from tests/e2e (it uses the end-to-end harness).

Usage: working_day.py [steps] [kinds]
  kinds: a comma-separated choice of search,settings,editor,drag,copy,edit
  (default: all of them in the day's mix)
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from page_steps import floor_kib, mib, pss_kib, web_process  # noqa: E402
from phrases_bench import Bench, big_library  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

STEPS = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000
PHRASES = 5_000
EVERY = 50
# Steps between the rests of one reading.
BETWEEN_RESTS = 5
# The span of working time whose lowest raw sample is one five-minute low.
LOW_SPAN_S = 300
# The day's mix: a search in every other step, the other kinds between them.
DAY = ("search", "settings", "search", "editor", "search", "drag", "search", "copy", "search", "edit")


def main():
    if STEPS <= EVERY:
        sys.exit(f"working_day.py: more than {EVERY} steps are needed (the first reading is at step {EVERY})")
    kinds = sys.argv[2].split(",") if len(sys.argv) > 2 else None
    order = [k for k in DAY if kinds is None or k in kinds] or kinds
    bench = Bench(big_library(PHRASES))
    def drag(n):
        # Under a heavy load the pointer's drag is now and then not taken as
        # one (the order stays, the step's wait runs out): it is done again.
        try:
            bench.drag(leave_sort_mode=True)
        except (AssertionError, WebDriverError) as error:
            print(f"step {n}: the drag is done again ({error})", flush=True)
            bench.sort_mode(False)
            bench.drag(leave_sort_mode=True)

    steps = {
        "search": lambda n: bench.search(bench.search_word(n)),
        "settings": lambda n: bench.next_language_round(),
        "editor": lambda n: bench.editor(),
        "drag": drag,
        "copy": lambda n: bench.copy(),
        "edit": lambda n: bench.edit(f"edited in step {n}: thanks for your order"),
    }
    try:
        web = web_process(bench.app)
        start = time.monotonic()
        print(f"{PHRASES:,} phrases, {STEPS} steps of {','.join(order)}", flush=True)
        # PSS, and its anonymous part: the process's own memory, without its
        # share of the libraries and fonts it maps with other processes.
        print(f"{'step':>6}{'PSS':>10}{'own':>10}{'seconds':>10}", flush=True)
        marks = {}
        done = 0
        # (seconds of steps so far, PSS, own) after every step: the rests'
        # time is left out, so the windows hold working time only.
        samples = []
        working = 0.0

        def step():
            nonlocal done, working
            done += 1
            began = time.monotonic()
            steps[order[(done - 1) % len(order)]](done)
            working += time.monotonic() - began
            samples.append((working, pss_kib(web), pss_kib(web, "Pss_Anon")))
            if done % EVERY == 0:
                print(f"{done:>6}{mib(pss_kib(web)):>6.1f} MiB{mib(pss_kib(web, 'Pss_Anon')):>6.1f} MiB"
                      f"{time.monotonic() - start:>10.0f}", flush=True)

        def between_rests():
            for _ in range(BETWEEN_RESTS):
                step()

        for mark in (EVERY, STEPS):
            while done < mark:
                step()
            marks[mark] = [mib(floor_kib(web, between_rests, field=field)) for field in ("Pss", "Pss_Anon")]
            print(f"{mark:>6}{marks[mark][0]:>6.1f} MiB{marks[mark][1]:>6.1f} MiB after rests (the lowest of three,"
                  f" {BETWEEN_RESTS} steps apart; now at step {done})", flush=True)
        for i, name in enumerate(("PSS", "own (anonymous) memory")):
            first, last = marks[EVERY][i], marks[STEPS][i]
            print(f"{name} after rests: step {EVERY} {first:.1f} MiB, step {STEPS} {last:.1f} MiB, "
                  f"{last - first:+.1f} MiB ({(last - first) * 100 / (STEPS - EVERY):+.2f} MiB per 100 steps)")
        print_five_minute_lows(samples, marks)
    finally:
        bench.close()


def print_five_minute_lows(samples, marks):
    """The lowest raw sample of each five minutes of working time, beside the
    rested levels, and their rise per hour (the last window's low against the
    first's)."""
    windows = {}
    for at, pss, own in samples:
        low = windows.setdefault(int(at // LOW_SPAN_S), [pss, own])
        low[0], low[1] = min(low[0], pss), min(low[1], own)
    print(f"five-minute lows of the raw samples (working time; rested: step {EVERY} {marks[EVERY][0]:.1f} MiB PSS,"
          f" {marks[EVERY][1]:.1f} MiB own; step {STEPS} {marks[STEPS][0]:.1f} MiB, {marks[STEPS][1]:.1f} MiB):")
    print(f"{'minutes':>9}{'PSS':>10}{'own':>10}")
    for window, (pss, own) in sorted(windows.items()):
        print(f"{window * LOW_SPAN_S // 60:>4}-{(window + 1) * LOW_SPAN_S // 60:<4}{mib(pss):>6.1f} MiB{mib(own):>6.1f} MiB")
    # The last window counts when the steps went on for at least half of it:
    # a low of a shorter span reads high.
    end = samples[-1][0]
    full = sorted(w for w in windows if min((w + 1) * LOW_SPAN_S, end) - w * LOW_SPAN_S >= LOW_SPAN_S / 2)
    if len(full) >= 2:
        first, last = windows[full[0]], windows[full[-1]]
        hours = (full[-1] - full[0]) * LOW_SPAN_S / 3600
        print(f"five-minute lows from minute {full[0] * LOW_SPAN_S // 60} to {full[-1] * LOW_SPAN_S // 60}:"
              f" PSS {mib(last[0] - first[0]):+.1f} MiB ({mib(last[0] - first[0]) / hours:+.1f} MiB an hour),"
              f" own {mib(last[1] - first[1]):+.1f} MiB ({mib(last[1] - first[1]) / hours:+.1f} MiB an hour)")
    else:
        print("fewer than two five-minute windows (the last one at least half full): no rise per hour")


if __name__ == "__main__":
    main()
