#!/usr/bin/env python3
"""Send times of the real program: from a double click on a phrase card (the
page's dblclick event) to the phrase's Enter in the stand-in chat that the
window is docked to, over several sends, with the number of sends whose line
in the chat was not exactly the phrase; then the same beside a clipboard
manager that fetches every new content at once (the stand-in of
tests/e2e/fake_clipboard_manager.cpp), where it is built. Prints the median,
mean, min and max; asserts nothing. Run inside scripts/with-display.sh; the
program is PELLORIN_BINARY (build/pellorin by default), so the same script
times another build.

Usage: send_bench.py [sends]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import App  # noqa: E402
from ui import lines, wait_line, xdotool  # noqa: E402
from ui import wait_until as wait  # noqa: E402

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
MANAGER = os.environ.get("PELLORIN_FAKE_CLIPBOARD_MANAGER") or os.path.join(BUILD, "tests", "fake_clipboard_manager")
PHRASE = "Thanks for waiting, one moment please"
STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app')"


def sends(s, log, count):
    times, wrong = [], 0
    for _ in range(count):
        before = len(lines(log, "sent-at "))
        start = time.monotonic()
        s.execute("[...document.querySelectorAll('.phrase-card .card-body')].find(e => e.textContent.includes("
                  "arguments[0])).dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))", PHRASE)
        if not wait(lambda: len(lines(log, "sent-at ")) > before, timeout=30):
            print("a send did not arrive")
            break
        at = int(lines(log, "sent-at ")[before].split()[1]) / 1e6  # the chat's monotonic clock, as time.monotonic
        times.append((at - start) * 1000)
        wrong += wait(lambda: lines(log, "sent: ")[before:before + 1])[0] != f"sent: {PHRASE}\n"
        time.sleep(0.3)  # the page's answer and toast, before the next
    return times, wrong


def report(label, measured):
    times, wrong = measured
    if times:
        print(f"{label:48} median {statistics.median(times):7.1f}  mean {statistics.mean(times):7.1f}  "
              f"min {min(times):7.1f}  max {max(times):7.1f} ms (n={len(times)}, not the phrase: {wrong})")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    app = App()
    try:
        s = app.start()
        s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
        kind, groups = s.invoke("get_all_groups")
        assert kind == "ok", groups
        kind, phrase = s.invoke("create_phrase", {"text": PHRASE, "group_id": groups[0]["id"]})
        assert kind == "ok", phrase
        s.refresh()
        s.wait_for("return [...document.querySelectorAll('.phrase-card')].some(e => e.textContent.includes(arguments[0]))",
                   60, PHRASE)
        log = os.path.join(app.home, "chat.log")
        chat = subprocess.Popen([STAND_IN, log], env=app.env)
        try:
            xid = int(wait_line(log, "ready ").split()[1])
            wait(lambda: xdotool("windowactivate", "--sync", xid, check=False) is not None and
                 xdotool("getactivewindow", check=False).strip() == str(xid))
            assert wait(lambda: s.execute(f"return {STORE}.attachedApp?.hwnd === arguments[0]", xid)), "not docked"
            report("double click to Enter in the chat", sends(s, log, count))
            if os.path.exists(MANAGER):
                manager_log = os.path.join(app.home, "manager.log")
                manager = subprocess.Popen([MANAGER, manager_log, "--after-owner", "0"], env=app.env)
                try:
                    wait_line(manager_log, "ready")
                    report("the same beside a manager that fetches at once", sends(s, log, count))
                finally:
                    manager.kill()
                    manager.wait()
        finally:
            chat.kill()
            chat.wait()
    finally:
        app.cleanup()


if __name__ == "__main__":
    main()
