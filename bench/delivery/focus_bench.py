#!/usr/bin/env python3
"""Which chats tell over the accessibility bus what has their focus, as a
send's check reads it (build/bench/focus_probe), and what one look costs:
the stand-in GTK chat, Chromium and Firefox ESR with a local page holding one
text field, each with the focus in that field, in the address bar and on the
page outside the field; the browsers with and without their accessibility
switched on. Prints one line a case; asserts nothing. Run inside
scripts/with-display.sh. The pages are local files: nothing leaves the machine.

Usage: focus_bench.py [looks]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build")
PROBE = os.path.join(BUILD, "bench", "focus_probe")
STAND_IN = os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
LOOKS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
PAGE = ("<!doctype html><title>chat</title><body style='height:100vh'>"
        "<input id=f autofocus value='draft' style='width:300px'><p style='margin-top:300px'>page</p>")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout.strip()


def wait_window(pid_of_name, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", pid_of_name).split()
        if found:
            return found[-1]
        time.sleep(0.2)
    return None


def probe(pid):
    return subprocess.run([PROBE, str(pid), str(LOOKS)], capture_output=True, text=True).stdout.strip()


def focus_cases(name, window):
    pid = xdotool("getwindowpid", window)
    xdotool("windowactivate", "--sync", window)
    time.sleep(1.0)
    print(f"{name}, field:       {probe(pid)}", flush=True)
    xdotool("key", "ctrl+l")
    time.sleep(0.5)
    print(f"{name}, address bar: {probe(pid)}", flush=True)
    xdotool("key", "Escape")
    xdotool("mousemove", "--window", window, 200, 400, "click", 1)
    time.sleep(0.5)
    print(f"{name}, page:        {probe(pid)}", flush=True)


def run_browser(name, command, env, title="chat"):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_window(title)
        if not window:
            print(f"{name}: no window")
            return
        time.sleep(2.0)  # the page and its accessibility tree settle
        focus_cases(name, window)
    finally:
        process.kill()
        process.wait()


def main():
    work = tempfile.mkdtemp()
    page = os.path.join(work, "chat.html")
    with open(page, "w") as f:
        f.write(PAGE)
    env = dict(os.environ)

    log = os.path.join(work, "stand-in.log")
    chat = subprocess.Popen([STAND_IN, log, "--draft", "draft"], env=env)
    try:
        for _ in range(100):
            if os.path.exists(log) and "ready" in open(log).read():
                break
            time.sleep(0.1)
        xid = open(log).read().split("ready ")[1].split()[0]
        xdotool("windowactivate", "--sync", xid)
        time.sleep(0.5)
        print(f"GTK (stand-in chat), field: {probe(chat.pid)}", flush=True)
    finally:
        chat.kill()
        chat.wait()

    root = hasattr(os, "geteuid") and os.geteuid() == 0
    if shutil.which("chromium"):
        for label, extra, extra_env in (
                ("Chromium", [], {}),
                ("Chromium --force-renderer-accessibility", ["--force-renderer-accessibility"], {}),
                ("Chromium, ACCESSIBILITY_ENABLED=1", [], {"ACCESSIBILITY_ENABLED": "1"}),
                ("Chromium, GNOME_ACCESSIBILITY=1", [], {"GNOME_ACCESSIBILITY": "1"}),
                ("Chromium --force-renderer-accessibility, ACCESSIBILITY_ENABLED=1",
                 ["--force-renderer-accessibility"], {"ACCESSIBILITY_ENABLED": "1"})):
            profile = tempfile.mkdtemp(dir=work)
            command = ["chromium", "--no-first-run", "--disable-gpu", "--disable-quic", "--disable-sync",
                       "--disable-background-networking", "--disable-component-update", "--no-default-browser-check",
                       "--password-store=basic",
                       f"--user-data-dir={profile}", *(["--no-sandbox"] if root else []), *extra, "file://" + page]
            run_browser(label, command, {**env, **extra_env})
    if shutil.which("firefox-esr"):
        for label, extra_env in (("Firefox ESR", {}), ("Firefox ESR, GNOME_ACCESSIBILITY=1",
                                                       {"GNOME_ACCESSIBILITY": "1"})):
            profile = tempfile.mkdtemp(dir=work)
            with open(os.path.join(profile, "user.js"), "w") as f:
                for pref in ("browser.shell.checkDefaultBrowser", "app.update.enabled", "browser.aboutwelcome.enabled",
                             "datareporting.policy.dataSubmissionEnabled", "network.captive-portal-service.enabled",
                             "network.connectivity-service.enabled", "extensions.update.enabled",
                             "browser.safebrowsing.malware.enabled", "browser.safebrowsing.phishing.enabled",
                             "toolkit.telemetry.reportingpolicy.firstRun", "browser.newtabpage.enabled"):
                    f.write(f'user_pref("{pref}", false);\n')
                f.write('user_pref("browser.startup.homepage_override.mstone", "ignore");\n')
            command = ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "file://" + page]
            run_browser(label, command, {**env, **extra_env})
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
