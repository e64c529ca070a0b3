#!/usr/bin/env python3
"""Which chats tell over the accessibility bus what has their focus, as a
send's check reads it (build/bench/focus_probe), and what one look costs:
the stand-in GTK chat, Chromium and Firefox ESR with a local page holding one
text field, each with the focus in that field, in the address bar and on the
page outside the field; the browsers with and without their accessibility
switched on. A Qt 5 chat (qt_chat.py, run by Debian's python3 with
python3-pyqt5) with the focus in its one-line field, its two multi-line
fields, its read-only history, on its button and on no widget; in each field,
what it reads after a paste of two lines with an emoji. Qt is measured as it
comes on an X11 session (where the accessibility bus's launcher marks the root
window with AT_SPI_BUS), with its accessibility switched on by its
environment, and without the root window's mark with each of Qt's own
switches and the session's (a desktop's accessibility setting, a screen
reader). For each browser also the first looks right after its start, as
soon as its window shows. A chat
whose program is not installed is skipped with a line that says so; the
bench installs nothing. Prints one line a case; asserts nothing.
Run inside scripts/with-display.sh. The pages are local files: nothing leaves
the machine. The session's accessibility bus is started in a runtime folder
of the bench's own, so that no other session's bus stands in for it.

Usage: focus_bench.py [looks [chat...]], the chats among gtk, qt, chromium,
firefox (all when none is named). Each look may take up to FOCUS_LIMIT_MS
(5000 by default, so that a look's whole cost shows; a send allows 300).
FOCUS_PROBES=old/focus_probe:new/focus_probe runs each case with each probe
in turn (two builds compared in the same run), one line each.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build")
PROBES = [p for p in os.environ.get("FOCUS_PROBES", "").split(":") if p] or [
    os.path.join(BUILD, "bench", "focus_probe")]
LIMIT_MS = os.environ.get("FOCUS_LIMIT_MS", "5000")
STAND_IN = os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
LOOKS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
CHATS = set(sys.argv[2:]) or {"gtk", "qt", "chromium", "firefox"}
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


def probe(pid, looks=None, path=None, limit=None):
    return subprocess.run([path or PROBES[0], str(pid), str(looks or LOOKS), str(limit or LIMIT_MS)],
                          capture_output=True, text=True).stdout.strip()


def report(label, pid):
    """One line a probe: with two builds, the old one's and the new one's."""
    for path in PROBES:
        tag = f" [{os.path.basename(os.path.dirname(os.path.dirname(path)))}]" if len(PROBES) > 1 else ""
        print(f"{label}{tag}: {probe(pid, path=path)}", flush=True)


def first_looks(name, pid):
    """The looks right after the start, as soon as the window shows, one at
    a time as sends would make them, while the page settles (its field has
    the focus from the start): what each answers and costs (the newest probe's
    reading)."""
    answers = []
    for _ in range(5):
        answers.append(probe(pid, 1, PROBES[-1]).split("; look")[0])
    print(f"{name}, right after its start: " + " | ".join(answers), flush=True)


def focus_cases(name, window):
    pid = xdotool("getwindowpid", window)
    xdotool("windowactivate", "--sync", window)
    time.sleep(1.0)
    report(f"{name}, field", pid)
    xdotool("key", "ctrl+l")
    time.sleep(0.5)
    report(f"{name}, address bar", pid)
    xdotool("key", "Escape")
    xdotool("mousemove", "--window", window, 200, 400, "click", 1)
    time.sleep(0.5)
    report(f"{name}, page", pid)


def stop(process):
    process.kill()
    process.wait()


def run_browser(name, command, env, title="chat"):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_window(title)
        if not window:
            print(f"{name}: no window")
            return
        first_looks(name, xdotool("getwindowpid", window))
        time.sleep(2.0)  # the page and its accessibility tree settle
        focus_cases(name, window)
    finally:
        stop(process)


QT_CHAT = os.path.join(HERE, "qt_chat.py")
SYSTEM_PYTHON = "/usr/bin/python3"
PASTED = "Hello \U0001F600\nworld"


def has_pyqt5():
    return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import PyQt5.QtWidgets"], capture_output=True).returncode == 0


def session_accessibility(switch, on):
    """One of the session's own switches, which Qt reads at its start:
    IsEnabled (a desktop's accessibility setting) or ScreenReaderEnabled (a
    screen reader running)."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", switch,
                    "<true>" if on else "<false>"], capture_output=True)


def paste(window, text):
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True)
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "ctrl+v")
    time.sleep(0.5)


QT_PLACES = (("line", "one-line field"), ("text", "multi-line field"), ("plain", "plain multi-line field"),
             ("history", "read-only history"), ("button", "button"), ("none", "no widget"))


def start_qt(env):
    """The Qt chat and its window, once shown; no window when it does not come."""
    chat = subprocess.Popen([SYSTEM_PYTHON, QT_CHAT], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    window = wait_window("qt chat") if chat.stdout.readline().strip() == "ready" else None
    if window:
        xdotool("windowactivate", "--sync", window)
        time.sleep(1.0)  # the bridge registers and the tree settles
    return chat, window


def focus_qt(chat, place):
    chat.stdin.write(place + "\n")
    chat.stdin.flush()
    chat.stdout.readline()
    time.sleep(0.3)


def run_qt(name, env, places=QT_PLACES, pastes=True):
    chat, window = start_qt(env)
    try:
        if not window:
            print(f"{name}: no window")
            return
        for place, label in places:
            focus_qt(chat, place)
            report(f"{name}, {label}", chat.pid)
            if pastes and place in ("line", "text", "plain"):
                paste(window, PASTED)
                print(f"{name}, {label} after a paste: {probe(chat.pid)}", flush=True)
    finally:
        stop(chat)


def count_qt_tells(name, env, starts=5):
    """How many of some starts of the chat tell the focus in its one-line
    field: where Qt goes by its switches alone, its bridge does not always
    come up."""
    told = 0
    for _ in range(starts):
        chat, window = start_qt(env)
        try:
            if window:
                focus_qt(chat, "line")
                told += probe(chat.pid).startswith("text field")
        finally:
            stop(chat)
    print(f"{name}, one-line field: told its focus in {told} of {starts} starts", flush=True)


def run_gtk(work, env):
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
        report("GTK (stand-in chat), field", chat.pid)
    finally:
        stop(chat)


def root_atom(value=None):
    """The root window's AT_SPI_BUS, which the accessibility bus's launcher
    sets under X11 and which Qt takes as accessibility on: read, or set to
    `value` ("" removes it)."""
    if value is None:
        out = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True).stdout
        return out.split(" = ", 1)[1].strip().strip('"') if " = " in out else ""
    if value:
        command = ["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", value]
    else:
        command = ["xprop", "-root", "-remove", "AT_SPI_BUS"]
    subprocess.run(command, capture_output=True)


def run_qt_cases(env):
    if not has_pyqt5():
        print(f"Qt 5: skipped, {SYSTEM_PYTHON} has no PyQt5 (Debian's python3-pyqt5)", flush=True)
        return
    # The accessibility bus is up before the chat starts, as a desktop session
    # starts it at login; Qt looks for it only at its own start.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.a11y.Bus.GetAddress"], capture_output=True)
    atom = root_atom()
    run_qt("Qt 5" + ("" if atom else ", no AT_SPI_BUS on the root window"), env)
    if not atom:
        return
    short = QT_PLACES[:1] + QT_PLACES[4:5]
    for label, extra_env in ((", QT_ACCESSIBILITY=1", {"QT_ACCESSIBILITY": "1"}),
                             (", QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})):
        run_qt("Qt 5" + label, {**env, **extra_env}, short, False)
    # Without the root window's mark (a session whose launcher did not set it)
    # Qt goes by its environment and the session's own switches.
    root_atom("")
    always_on = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    try:
        for label, extra_env, switch in (
                ("", {}, None), (", QT_ACCESSIBILITY=1", {"QT_ACCESSIBILITY": "1"}, None),
                (", QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", always_on, None),
                (", the session's IsEnabled on", {}, "IsEnabled"),
                (", the session's ScreenReaderEnabled on", {}, "ScreenReaderEnabled"),
                (", AT_SPI_BUS_ADDRESS set", {"AT_SPI_BUS_ADDRESS": atom}, None),
                (", AT_SPI_BUS_ADDRESS set, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                 {"AT_SPI_BUS_ADDRESS": atom, **always_on}, None),
                (", AT_SPI_BUS_ADDRESS set, the session's ScreenReaderEnabled on", {"AT_SPI_BUS_ADDRESS": atom},
                 "ScreenReaderEnabled")):
            if switch:
                session_accessibility(switch, True)
            try:
                count_qt_tells("Qt 5, no AT_SPI_BUS" + label, {**env, **extra_env})
            finally:
                if switch:
                    session_accessibility(switch, False)
    finally:
        root_atom(atom)


def run_chromium(work, page, env):
    if not shutil.which("chromium"):
        print("Chromium: skipped, not installed", flush=True)
        return
    root = hasattr(os, "geteuid") and os.geteuid() == 0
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


def run_firefox(work, page, env):
    if not shutil.which("firefox-esr"):
        print("Firefox ESR: skipped, not installed", flush=True)
        return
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


def own_accessibility_bus(work):
    """The session's accessibility bus started with a runtime folder of this
    run's own (else a session bus started before its display puts it in
    ~/.cache/at-spi, which other sessions of the user share)."""
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    f"{{'XDG_RUNTIME_DIR': '{runtime}'}}"], capture_output=True)


def main():
    work = tempfile.mkdtemp()
    own_accessibility_bus(work)
    print(f"load average {os.getloadavg()[0]:.1f}, looks within {LIMIT_MS} ms", flush=True)
    page = os.path.join(work, "chat.html")
    with open(page, "w") as f:
        f.write(PAGE)
    env = dict(os.environ)
    if "gtk" in CHATS:
        run_gtk(work, env)
    if "qt" in CHATS:
        run_qt_cases(env)
    if "chromium" in CHATS:
        run_chromium(work, page, env)
    if "firefox" in CHATS:
        run_firefox(work, page, env)
    print(f"load average {os.getloadavg()[0]:.1f}", flush=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
