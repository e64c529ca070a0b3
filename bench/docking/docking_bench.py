#!/usr/bin/env python3
"""What docking costs while it waits: the CPU time of the program and its web
process together, as a share of one core, over a stretch of seconds in each
of these states:

- docked, chat in front: the main window docked beside a stand-in chat (the
  stand-in IM client of tests/delivery), which is the active window and
  does not move: the 50 ms tracking's steady cost (goal <= 3% of a core);
- own window in front: the main window is the active window;
- chat in the background: another (non-IM) window is in front, the chat
  still open;
- chat closed: the chat window is gone, another window in front;
- docking switched off: only the 2,000 ms poll runs. This is the floor that
  tracking driven by the window system's events (no timer, work only when
  the chat moves) would come down to while nothing moves;
- a bare round trip every 50 ms: docking switched off, and the page calls a
  framework command answered on the main thread (plugin:window|is_visible)
  every 50 ms: what any 50 ms tracking through the bridge costs at least.

Each figure is the median of several runs of that state. Machines shared
with other builds make single runs noisy. Prints only; asserts nothing. Run
inside scripts/with-display.sh from tests/e2e (it uses the end-to-end
harness):

  docking_bench.py [seconds per state] [runs]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import App  # noqa: E402
from ui import child_processes, lines, wait, xdotool  # noqa: E402

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 60
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
GOAL = 3.0
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def web_process(pid):
    """The program's web process: the WebKitWebProcess below it."""
    todo = [pid]
    while todo:
        p = todo.pop()
        for c, name in child_processes(p):
            if name == "WebKitWebProcess":
                return c
            todo.append(c)
    raise RuntimeError("no web process")


class Desk:
    """The program in test mode, a stand-in chat and a plain window."""

    def __init__(self):
        self.app = App()
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0", 60)
        [self.pid] = self.app.pids()
        self.web = web_process(self.pid)
        self.main = wait(lambda: xdotool("search", "--onlyvisible", "--pid", self.pid, check=False).split())[-1]
        self.chat_proc, self.chat = self.window(STAND_IN, "chat")
        # The same program under a name no IM client has: a plain window.
        plain = os.path.join(self.app.home, "notes")
        shutil.copy(STAND_IN, plain)
        self.plain_proc, self.plain = self.window(plain, "plain")

    def window(self, binary, name):
        log = os.path.join(self.app.home, name + ".log")
        proc = subprocess.Popen([binary, log], env=self.app.env)
        ready = wait(lambda: lines(log, "ready "))
        if not ready:
            raise RuntimeError(f"the {name} window did not come up")
        return proc, int(ready[0].split()[1])

    def docked(self):
        x, y, _, _ = self.geometry(self.main)
        left, top, width, _ = self.geometry(self.chat)
        return abs(x - (left + width)) <= 40 and abs(y - top) <= 60

    @staticmethod
    def geometry(xid):
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", xid).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def activate(self, xid):
        xdotool("windowactivate", "--sync", xid, check=False)

    def dock(self):
        self.activate(self.chat)
        if not wait(self.docked, timeout=15):
            raise RuntimeError("the main window did not dock beside the chat")
        self.activate(self.chat)  # docking may have given the main window the focus
        time.sleep(1)

    def auto_attach(self, on):
        now = self.s.execute("return localStorage.getItem('autoAttachEnabled') !== 'false'")
        if now != on:
            self.s.execute("document.querySelector('.auto-attach').click()")

    def share(self, seconds):
        """CPU of the program and of its web process, each as a percentage of
        one core."""
        program, web = cpu_seconds(self.pid), cpu_seconds(self.web)
        start = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        return (100 * (cpu_seconds(self.pid) - program) / elapsed, 100 * (cpu_seconds(self.web) - web) / elapsed)

    def per_call(self, cmd, args, n=2000):
        """CPU of both processes per call, in microseconds, over n calls made one
        after the other from the page."""
        before = cpu_seconds(self.pid) + cpu_seconds(self.web)
        self.s.execute_async(
            "const [cmd, args, n, done] = arguments; (async () => {"
            " for (let i = 0; i < n; i++) await window.__PELLORIN__.invoke(cmd, args);"
            " done(true); })().catch(e => done(String(e)));", cmd, args, n)
        return 1e6 * (cpu_seconds(self.pid) + cpu_seconds(self.web) - before) / n

    def close(self):
        for p in (self.chat_proc, self.plain_proc):
            if p.poll() is None:
                p.kill()
                p.wait()
        self.app.cleanup()


def call_costs():
    """One command's CPU per call, both processes together, with the chat in
    front and the main window already in place: the tracking's three
    commands beside a framework call answered on the main thread (the floor
    of a round trip through the bridge)."""
    d = Desk()
    try:
        d.dock()
        d.auto_attach(False)
        kind, at = d.s.invoke("plugin:window|outer_position")
        assert kind == "ok", at
        left, top = at["x"], at["y"]
        calls = {
            "plugin:window|is_visible (floor)": ("plugin:window|is_visible", {}),
            "is_window_active": ("is_window_active", {"hwnd": d.chat}),
            "get_window_rect": ("get_window_rect", {"hwnd": d.chat}),
            "set_current_window_position": ("set_current_window_position",
                                            {"x": left, "y": top, "width": 0, "height": 0}),
        }
        return {name: d.per_call(*call) for name, call in calls.items()}
    finally:
        d.close()


def one_run():
    d = Desk()
    try:
        d.dock()
        figures = {"docked, chat in front": d.share(SECONDS)}
        d.activate(d.main)
        time.sleep(1)
        figures["own window in front"] = d.share(SECONDS)
        d.activate(d.plain)
        time.sleep(1)
        figures["chat in the background"] = d.share(SECONDS)
        d.dock()
        d.auto_attach(False)
        time.sleep(3)
        figures["docking switched off (floor)"] = d.share(SECONDS)
        d.s.execute("window.__benchRoundTrips = setInterval(() =>"
                    " window.__PELLORIN__.invoke('plugin:window|is_visible', {}), 50)")
        time.sleep(1)
        figures["a bare round trip every 50 ms"] = d.share(SECONDS)
        d.s.execute("clearInterval(window.__benchRoundTrips)")
        d.auto_attach(True)
        d.dock()
        d.chat_proc.kill()
        d.chat_proc.wait()
        d.activate(d.plain)
        time.sleep(3)
        figures["chat closed"] = d.share(SECONDS)
        return figures
    finally:
        d.close()


def main():
    costs = [call_costs() for _ in range(RUNS)]
    print(f"One command through the bridge: CPU of both processes per call, median of {RUNS} runs of 2,000 calls")
    for name in costs[0]:
        values = [c[name] for c in costs]
        print(f"  {name:<34} {statistics.median(values):6.0f} us   runs: " + " ".join(f"{v:.0f}" for v in values))
    runs = [one_run() for _ in range(RUNS)]
    print(f"Docking: CPU of the program and its web process, % of one core, over {SECONDS:g} s, "
          f"median of {RUNS} runs")
    print(f"  {'':<30} {'both':>6} {'program':>8} {'web':>6}   runs (both)")
    for state in runs[0]:
        both = [sum(r[state]) for r in runs]
        program = statistics.median(r[state][0] for r in runs)
        web = statistics.median(r[state][1] for r in runs)
        goal = f"  (goal <= {GOAL:g}%)" if state == "docked, chat in front" else ""
        print(f"  {state:<30} {statistics.median(both):5.2f}% {program:7.2f}% {web:5.2f}%   "
              + " ".join(f"{v:.2f}" for v in both) + goal)


if __name__ == "__main__":
    main()
