"""What the end-to-end tests share: the fake cloud executable, elements found,
clicked and typed into through WebDriver as a user does, reads of the page's
application store, screenshots of the window, the GTK file dialogs answered,
and waits that follow progress."""

import json
import os
import subprocess
import time
import urllib.request

from webdriver import HANG_LIMIT

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build")
FAKE_CLOUD = os.environ.get("PELLORIN_FAKE_CLOUD") or os.path.join(BUILD, "fake-cloud")
# Screenshots of the dialogs are written here when it is set.
SHOTS = os.environ.get("PELLORIN_E2E_SCREENS")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class FakeCloud:
    """build/fake-cloud on a free loopback port, steered through /__fake/."""

    def __init__(self):
        self.proc = subprocess.Popen([FAKE_CLOUD, "--port", "0"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.proc.stdout.readline()
        self.port = int(self.proc.stdout.readline())
        self.origin = f"http://127.0.0.1:{self.port}"

    def settings(self):
        return {"CLOUD_ORIGIN": self.origin, "GOOGLE_AUTH_ENDPOINT": self.origin,
                "OAUTH_CLIENT_ID": "pellorin-e2e.apps.example"}

    def post(self, path, body=None):
        req = urllib.request.Request(self.origin + path, data=json.dumps(body or {}).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read()).get("data")

    def verification_code(self, email):
        return self.post("/__fake/verification-code", {"email": email})["code"]

    def requests_to(self, path):
        return [r for r in self.post("/__fake/requests") if r["path"] == path]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Keyring:
    """A Secret Service of the test's own: gnome-keyring-daemon with its
    keyrings in a private folder and a default keyring kept unlocked (an
    unencrypted one), so tokens are stored without a prompt and nothing
    reaches the real user's keyrings. Without it the session bus would start
    one in the real HOME, whose first store waits on a prompt for the new
    keyring's password."""

    def __init__(self, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        keyrings = os.path.join(env["XDG_DATA_HOME"], "keyrings")
        os.makedirs(keyrings, mode=0o700, exist_ok=True)
        with open(os.path.join(keyrings, "default"), "w") as f:
            f.write("test")
        with open(os.path.join(keyrings, "test.keyring"), "w") as f:
            f.write("[keyring]\ndisplay-name=test\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n")
        self.proc = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--components=secrets", "--replace"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        while True:
            line = self.proc.stdout.readline()
            if not line or line.startswith("GNOME_KEYRING_CONTROL="):
                break
        if not line:
            raise RuntimeError("gnome-keyring-daemon did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


class Page:
    """The window's page as a user meets it: elements by CSS selector."""

    def __init__(self, session):
        self.s = session

    def find(self, css, timeout=HANG_LIMIT):
        """The first visible element matching `css`, waited for."""
        self.s.wait_for(
            "const e = document.querySelector(arguments[0]);"
            "return !!e && e.getClientRects().length > 0 && !e.disabled;", timeout, css)
        value = self.s._r("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT]

    def click(self, css, timeout=HANG_LIMIT):
        self.s._r("POST", f"/element/{self.find(css, timeout)}/click", {})

    def type(self, css, text):
        """Clicks into the field, empties it and types the text key by key."""
        element = self.find(css)
        self.s._r("POST", f"/element/{element}/click", {})
        self.s._r("POST", f"/element/{element}/clear", {})
        self.s._r("POST", f"/element/{element}/value", {"text": text})

    def press(self, css, keys):
        """Keys typed into the element as it is, without a click (a click would tick a check box)."""
        self.s._r("POST", f"/element/{self.find(css)}/value", {"text": keys})

    def text(self, css):
        return self.s.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null;", css)

    def value(self, css):
        return self.s.execute("const e = document.querySelector(arguments[0]); return e ? e.value : null;", css)

    def shown(self, css):
        return self.s.execute(
            "const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0;", css)

    def wait_text(self, css, expected, timeout=HANG_LIMIT):
        """Waits until the element's text contains `expected`; returns the text."""
        return self.s.wait_for(
            "const e = document.querySelector(arguments[0]);"
            "return e && e.innerText.includes(arguments[1]) ? e.innerText.trim() : null;",
            timeout, css, expected)

    def wait_gone(self, css, timeout=HANG_LIMIT):
        self.s.wait_for("return !document.querySelector(arguments[0])", timeout, css)

    def store(self, expression):
        """A value read from the application store (`store` in the expression)."""
        return self.s.execute(
            "const store = document.querySelector('#app').__vue_app__"
            ".config.globalProperties.$pinia._s.get('app');"
            f"return JSON.parse(JSON.stringify({expression}) ?? 'null');")

    def screenshot(self, name):
        """The window in the light and in the dark theme, when SHOTS is set."""
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.4)  # let transitions end
        dark_before = self.s.execute("return document.documentElement.classList.contains('dark')")
        for dark in (False, True):
            self.s.execute("document.documentElement.classList.toggle('dark', arguments[0])", dark)
            time.sleep(0.3)
            window = main_window()
            subprocess.run(["import", "-window", window or "root", os.path.join(SHOTS, f"{name}-{'dark' if dark else 'light'}.png")],
                           check=True, timeout=20)
        self.s.execute("document.documentElement.classList.toggle('dark', arguments[0])", dark_before)


def sign_in_by_email(page, email, password):
    """Signs in through the login button, the method dialog and the e-mail dialog."""
    page.click(".login-button")
    page.find(".login-modal")
    page.click(".login-email")
    page.find(".email-auth-modal")
    page.type(".email-input", email)
    page.type(".password-input input", password)
    page.click(".email-submit")


def capture_console(session):
    """With E2E_DEBUG set, the page's console lines are kept for debug_dump."""
    if os.environ.get("E2E_DEBUG"):
        session.execute(
            "window.__console = []; for (const k of ['log', 'warn', 'error']) { const o = console[k];"
            " console[k] = (...a) => { window.__console.push(k + ': ' + a.map(x => { try { return typeof x === 'string'"
            " ? x : JSON.stringify(x) } catch (e) { return String(x) } }).join(' ')); o.apply(console, a) } }")


def debug_dump(app):
    """With E2E_DEBUG set: the console lines, the page's text, the program's output."""
    if not os.environ.get("E2E_DEBUG"):
        return
    if app.session:
        print(app.session.execute("return (window.__console || []).join('\\n') + '\\n' + document.body.innerText.slice(0, 1500)"))
    with open(os.path.join(app.home, "webdriver.log"), errors="replace") as f:
        print("".join(f.readlines()[-80:]))


def main_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pellorin$"],
                           capture_output=True, text=True, timeout=10).stdout.split()
    return found[0] if found else None


def xdotool(*args, check=True, env=None):
    return subprocess.run(["xdotool", *map(str, args)], check=check, timeout=HANG_LIMIT, capture_output=True,
                          text=True, env=env).stdout


def window_geometry(xid):
    """An X window's place and size: (x, y, width, height)."""
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", xid).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def wait_line(path, prefix, timeout=HANG_LIMIT):
    """The first line of a log file that begins with prefix, waited for."""
    found = wait_until(lambda: lines(path, prefix), timeout)
    if not found:
        raise AssertionError(f"no line {prefix!r} in {path}")
    return found[0].strip()


def lines(path, prefix=""):
    """The lines of a log file that begin with prefix."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line for line in f if line.startswith(prefix)]


def refused_navigations(app):
    """A count, read anew at each call, of the navigations the view has refused
    (the web driver's log names each one)."""
    log = os.path.join(app.home, "webdriver.log")
    return lambda: len(lines(log, "Refused navigation to another origin"))


def child_processes(parent):
    """The processes whose parent is `parent`, with their executables' file
    names (empty where it cannot be read)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid != parent:
            continue
        try:
            exe = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
        except OSError:
            exe = ""
        found.append((int(entry), exe))
    return found


def wait_until(predicate, timeout=HANG_LIMIT, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


wait = wait_until


def follow_progress(read, finished, stall=HANG_LIMIT, step=0.2):
    """Waits for work whose length grows with the machine's load: read() tells
    where it stands, finished(state) whether it is done (and raises where the
    state is wrong). Fails only once the state has stopped changing for
    `stall` seconds; there is no limit on the whole. Returns the last state."""
    state = read()
    moved = time.monotonic()
    while not finished(state):
        if time.monotonic() - moved > stall:
            raise TimeoutError(f"no progress for {stall} s: {state!r}")
        time.sleep(step)
        now = read()
        if now != state:
            state, moved = now, time.monotonic()
    return state


def window_named(name, env=None):
    """The X window of that title, waited for."""
    found = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False,
                                       env=env).split())
    if not found:
        raise TimeoutError(f"no window named {name!r}")
    return found[0]


def selection(name, env=None):
    """The text of the X selection `name` ("primary", "clipboard"), or None."""
    p = subprocess.run(["xclip", "-selection", name, "-o"], capture_output=True, timeout=HANG_LIMIT, env=env)
    return p.stdout.decode(errors="replace") if p.returncode == 0 else None


def hold_selection(name, text, env=None):
    """Puts text into the X selection; xclip stays behind to serve it until
    another program takes the selection."""
    subprocess.run(["xclip", "-selection", name, "-i"], input=text.encode(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=HANG_LIMIT, env=env)


def answer_file_dialog(title, path, env=None, attempts=8):
    """Puts a path into the GTK file chooser of that title and accepts it once
    its field holds exactly that path.

    Keys typed before the chooser's field has the focus go elsewhere, so the
    path is pasted (Ctrl+V in the field replaces what Ctrl+A selected; outside
    it, the chooser opens its location field with the pasted text) and read
    back from the field (Ctrl+A there makes its text the primary selection).
    The chooser checks a pasted path in the background and keeps Open greyed
    until then, so a Return that comes first is lost: while the dialog stays,
    the field is read back again (keys are handled in order, so that also
    shows the Return was taken) and Return pressed again."""
    dialog = window_named(title, env)

    def showing():
        return dialog in xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False, env=env).split()

    hold_selection("clipboard", path, env)
    held = None
    for attempt in range(attempts):
        if not showing():
            return
        xdotool("windowactivate", "--sync", dialog, check=False, env=env)
        if held != path:
            xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+v", env=env)
        marker = f"pellorin-e2e-{attempt}-{time.monotonic()}"
        hold_selection("primary", marker, env)
        xdotool("key", "--clearmodifiers", "ctrl+a", env=env)

        def read_back():
            text = selection("primary", env)
            return None if text in (None, marker) else text
        held = wait_until(read_back, timeout=15)
        if not showing():
            return
        if held == path:
            xdotool("key", "Return", env=env)
            if wait_until(lambda: not showing(), timeout=3):
                return
    raise AssertionError(f"the {title!r} dialog's field never held {path!r} or did not take it (last: {held!r})")
