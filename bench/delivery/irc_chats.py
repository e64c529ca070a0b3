#!/usr/bin/env python3
"""The send beside real chat clients on a local IRC server: HexChat (GTK 2)
and Konversation (Qt 5, KDE), each joined to one channel of a private ngIRCd
on 127.0.0.1, with the program docked beside it. Phrases (a plain one, one
with emoji, two lines, other scripts, a picture, a line and a picture) are
sent by a double click on their card and by their hotkey (some chords held
2 s); a connection of this script's own reads the channel and tells what
arrived at the server. Then the focus is put in the client's nick list and
in its channel tree, where every send must be refused and nothing go out.

Prints, per client: what its accessibility tells (the program's own look,
build/bench/focus_probe) in its input line, nick list and channel tree; one
line a send (how, which phrase, the answer, the toast, what arrived, the
time from the double click or the chord's release to the line at the
server); and the counts: arrived exactly once, said sent, refused (with the
toast's text), sent twice, said sent and not arrived, refused while it
arrived, anything else that went out (a draft, an empty line).

The program recognises a chat by its process's executable file name (the
file /proc/PID/exe names): neither "hexchat" nor "konversation" is one of
its chats, so each client runs here from a copy of its executable named as
one that is ("slack" and "discord"); nothing of the program's rules changes.
Each client has a private HOME and configuration. A client that is not
installed is skipped with a line that says so; the bench installs nothing.
Asserts nothing. Run inside scripts/with-display.sh:

    scripts/with-display.sh python3 bench/delivery/irc_chats.py [rounds [hexchat|konversation ...]]

Everything stays on the loopback: the server, the clients and the reader.
"""

import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import App  # noqa: E402

BINARY = os.environ.get("PELLORIN_BINARY") or os.path.join(ROOT, "build", "pellorin")
PROBE = os.path.join(os.path.dirname(BINARY), "bench", "focus_probe")
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 2
# IRC_CHATS_PHRASES=plain,scripts sends those phrases only, in that order.
ORDER = [p for p in os.environ.get("IRC_CHATS_PHRASES", "").split(",") if p]
ONLY = set(sys.argv[2:])
CHANNEL = "#support"
READER = "reader"
STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app')"

# label, text ({picture} is the picture's path), hotkey
PHRASES = (
    ("plain", "Thanks for waiting, your refund is on its way", "Ctrl+Alt+J"),
    ("emoji", "Hello \U0001F600 how can I help? \U0001F44D\U0001F3FD", "Ctrl+Alt+K"),
    ("two lines", "First line of the answer\nSecond line, the link follows", "Ctrl+Alt+L"),
    ("scripts", "Merci, \u00e7a marche \u2014 \u8c22\u8c22 \U0001F1EF\U0001F1F5", "Ctrl+Alt+M"),
    ("picture", "file://{picture}", "Ctrl+Alt+N"),
    ("line and picture", "Here is the screenshot\nfile://{picture}", "Ctrl+Alt+B"),
)


def run(*args, **kwargs):
    return subprocess.run(list(map(str, args)), capture_output=True, text=True, timeout=120, **kwargs)


def xdotool(*args):
    return run("xdotool", *args).stdout.strip()


def wait(predicate, timeout=60.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_png(path):
    """An 8x8 red picture."""
    rows = b"".join(b"\0" + b"\xff\0\0" * 8 for _ in range(8))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def accessibility_bus(folder):
    """The session's accessibility bus, started in a runtime folder of this
    run's own before any client starts (Qt looks for it at its start)."""
    run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
        f"{{'XDG_RUNTIME_DIR': '{folder}'}}")
    run("gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
        "--method", "org.a11y.Bus.GetAddress")


class Server:
    """A private ngIRCd on the loopback, in the foreground."""

    def __init__(self, work):
        self.port = free_port()
        conf = os.path.join(work, "ngircd.conf")
        with open(conf, "w") as f:
            f.write(f"""[Global]
Name = irc.bench.local
Info = Pellorin bench
Listen = 127.0.0.1
Ports = {self.port}
MotdPhrase = "bench"
PidFile = {work}/ngircd.pid
ServerUID = {os.getuid()}
ServerGID = {os.getgid()}
[Limits]
PingTimeout = 600
PongTimeout = 600
MaxConnectionsIP = 0
[Options]
DNS = no
Ident = no
PAM = no
[Channel]
Name = {CHANNEL}
""")
        self.log = open(os.path.join(work, "ngircd.log"), "w")
        self.proc = subprocess.Popen(["ngircd", "--nodaemon", "--config", conf], stdout=self.log,
                                     stderr=subprocess.STDOUT)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Reader:
    """This script's own connection: every line said in the channel, with
    the time it came, and who joined."""

    def __init__(self, port, log=None):
        self.log = open(log, "w") if log else None
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.said = []  # (monotonic time, nick, text)
        self.joined = set()
        self.lock = threading.Lock()
        self.buffer = b""
        self.send(f"NICK {READER}")
        self.send(f"USER {READER} 0 * :bench reader")
        self.ready = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        if not self.ready.wait(30):
            raise RuntimeError("the reader did not get into the channel")

    def send(self, line):
        self.sock.sendall((line + "\r\n").encode())

    def read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            self.buffer += data
            while b"\r\n" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\r\n", 1)
                self.handle(raw.decode("utf-8", "replace"), now)

    def handle(self, line, now):
        if self.log:
            self.log.write(f"{now:.3f} {line}\n")
            self.log.flush()
        if line.startswith("PING"):
            self.send("PONG" + line[4:])
            return
        m = re.match(r":([^! ]+)\S* (\S+) ?(.*)", line)
        if not m:
            return
        nick, command, rest = m.groups()
        if command == "001":
            self.send(f"JOIN {CHANNEL}")
        elif command == "366":
            self.ready.set()
        elif command == "JOIN":
            with self.lock:
                self.joined.add(nick)
        elif command == "PRIVMSG" and rest.startswith(CHANNEL + " "):
            text = rest[len(CHANNEL) + 1:]
            text = text[1:] if text.startswith(":") else text
            with self.lock:
                self.said.append((now, nick, text))

    def lines_since(self, nick, since):
        with self.lock:
            return [(t, text) for t, n, text in self.said if n == nick and t >= since]

    def stop(self):
        try:
            self.send("QUIT :done")
        except OSError:
            pass
        self.sock.close()


def copied_executable(work, program, name):
    """A copy of `program`'s executable under the name of a chat the program
    recognises (the file /proc/PID/exe names is what it goes by)."""
    found = shutil.which(program)
    folder = os.path.join(work, "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    shutil.copy2(found, path)
    return path


def private_env(base, home):
    env = dict(base)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")})
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    return env


class HexChat:
    program = "hexchat"
    label = "HexChat (GTK 2)"
    run_as = "slack"
    nick = "agent_hex"
    # Where a click puts the focus, from the window's right and bottom edges
    # or its left and top (negative: from the right or bottom).
    places = {"input line": (450, -17), "nick list": (-50, 72), "channel tree": (60, 66)}

    def start(self, work, env, port):
        home = os.path.join(work, "hexchat-home")
        config = os.path.join(home, "config", "hexchat")
        os.makedirs(config)
        env = private_env(env, home)
        with open(os.path.join(config, "hexchat.conf"), "w") as f:
            f.write(f"version = 2.16.1\nirc_nick1 = {self.nick}\nirc_nick2 = {self.nick}_\nirc_nick3 = {self.nick}__\n"
                    "irc_user_name = agent\nirc_real_name = Agent\ngui_slist_skip = 1\ngui_join_dialog = 0\n"
                    "gui_quit_dialog = 0\ngui_tab_layout = 2\ngui_win_save = 0\ngui_tray = 0\n"
                    "gui_ulist_hide = 0\n")
        with open(os.path.join(config, "servlist.conf"), "w") as f:
            f.write(f"v=2.16.1\n\nN=Bench\nE=UTF-8 (Unicode)\nF=10\nD=0\nS=127.0.0.1/{port}\nJ={CHANNEL}\n\n")
        return subprocess.Popen([copied_executable(work, self.program, self.run_as), "-d", config], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def version(self):
        return run("dpkg-query", "-W", "-f", "${Version}", "hexchat").stdout

    def after_start(self, proc):
        """Run as root (as here), HexChat first warns of it in a box of its
        own and goes on once it is answered."""
        def warning():
            for w in xdotool("search", "--onlyvisible", "--pid", proc.pid).split():
                if geometry(w)[2] < 600:
                    return w
            return None
        if os.getuid() == 0:
            box = wait(warning, 30)
            if box:
                xdotool("windowactivate", "--sync", box)
                xdotool("key", "Return")


class Konversation:
    program = "konversation"
    label = "Konversation (Qt 5)"
    run_as = "discord"
    nick = "agent_kon"
    # The channel's own row in the tree: a click there also brings the
    # channel forward (Konversation shows the server's view after joining).
    places = {"input line": (450, -35), "nick list": (-50, 60), "channel tree": (60, 54)}

    def start(self, work, env, port):
        home = os.path.join(work, "konversation-home")
        env = private_env(env, home)
        return subprocess.Popen([copied_executable(work, self.program, self.run_as), "--server", "127.0.0.1",
                                 "--port", str(port), "--channel", CHANNEL, "--nick", self.nick], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def version(self):
        return run("dpkg-query", "-W", "-f", "${Version}", "konversation").stdout

    def after_start(self, proc):
        pass


# Records each send's answer as the page got it, and every toast shown.
WATCH = """
const store = %s;
if (!window.__bench) {
  window.__bench = [];
  window.__toasts = [];
  const original = store.sendTextToApp;
  store.sendTextToApp = async (text) => {
    const outcome = await original(text);
    window.__bench.push({outcome, failure: outcome === 'failed' ? store.lastDeliveryFailure() : null,
                         at: performance.now()});
    return outcome;
  };
  new MutationObserver(() => {
    for (const t of document.querySelectorAll('.toast')) {
      const text = t.innerText.trim();
      if (text && t.__text !== text) { t.__text = text; window.__toasts.push(text); }
    }
  }).observe(document.body, {childList: true, subtree: true, characterData: true});
}
return true;
""" % STORE


class Bench:
    def __init__(self, app, session, reader, work):
        self.app, self.s, self.reader, self.work = app, session, reader, work
        self.picture = os.path.join(work, "shot.png")
        write_png(self.picture)
        self.phrases = []  # (label, text, hotkey, id)
        kind, groups = self.s.invoke("get_all_groups")
        group = groups[0]["id"]
        for label, text, hotkey in PHRASES:
            text = text.format(picture=self.picture)
            kind, phrase = self.s.invoke("create_phrase", {"text": text, "group_id": group, "hotkey": hotkey})
            if kind != "ok":
                raise RuntimeError(f"the phrase {label} was not made: {phrase}")
            self.phrases.append((label, text, hotkey, phrase["id"]))
        self.s.execute(f"const store = {STORE}; store.loadPhrases().then(() => store.registerAllPhraseShortcuts())")
        for _, _, hotkey, _ in self.phrases:
            wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": hotkey}) == ["ok", True],
                 30)
        self.s.execute(WATCH)
        [pid] = app.pids()
        self.main = wait(lambda: xdotool("search", "--onlyvisible", "--pid", pid).split())[-1]

    # The chat

    def place(self, window, name):
        x, y = self.client.places[name]
        _, _, w, h = geometry(window)
        return (w + x if x < 0 else x), (h + y if y < 0 else y)

    def click_in(self, name):
        x, y = self.place(self.window, name)
        xdotool("windowactivate", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, x, y, "click", "1")
        time.sleep(0.4)

    def look(self):
        pid = xdotool("getwindowpid", self.window)
        return run(PROBE, pid, "3").stdout.strip() if os.path.exists(PROBE) else "(no focus_probe built)"

    # The sends

    def double_click(self, phrase_id):
        rect = self.s.execute(
            "const el = document.querySelector(`.phrase-card[data-phrase-id='${arguments[0]}'] .card-body`)"
            " || document.querySelector(`.phrase-card[data-phrase-id='${arguments[0]}']`);"
            "if (!el) return null; el.scrollIntoView({block: 'center'});"
            "const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + Math.min(r.height / 2, 14)];",
            phrase_id)
        if rect is None:
            raise RuntimeError(f"no card for the phrase {phrase_id}")
        x, y, _, _ = geometry(self.main)
        xdotool("mousemove", "--sync", x + int(rect[0]), y + int(rect[1]))
        time.sleep(0.2)
        xdotool("click", "--repeat", 2, "--delay", 60, 1)
        return time.monotonic()

    def chord(self, hotkey, hold):
        keys = [k.lower() for k in hotkey.replace("Ctrl", "ctrl").split("+")]
        xdotool("windowactivate", "--sync", self.window)
        time.sleep(0.2)
        if not hold:
            xdotool("key", "--clearmodifiers", "+".join(keys))
            return time.monotonic()
        for k in keys:
            xdotool("keydown", k)
            time.sleep(0.06)
        time.sleep(2.0)
        for k in reversed(keys):
            xdotool("keyup", k)
        return time.monotonic()

    def answers(self):
        return self.s.execute("return window.__bench.length")

    def send(self, how, label, text, hotkey, phrase_id, hold=False, expect_nothing=False):
        """One send, and what came of it."""
        count = self.answers()
        toasts = self.s.execute("return window.__toasts.length")
        since = time.monotonic()
        at = self.double_click(phrase_id) if how == "double click" else self.chord(hotkey, hold)
        answered = wait(lambda: self.answers() > count, 60, 0.05)
        answer = self.s.execute("return window.__bench[window.__bench.length - 1]") if answered else None
        lines_wanted = [line for line in text.split("\n") if line.strip() and not line.strip().startswith("file://")]
        # What arrives: the wanted lines, or nothing; then a quiet while, so
        # that a line sent twice, a draft or an empty line is seen.
        if lines_wanted and not expect_nothing:
            wait(lambda: len(self.reader.lines_since(self.client.nick, since)) >= len(lines_wanted), 10, 0.02)
        quiet = 2.5 if answer and answer["outcome"] == "delivered" else 4.0
        time.sleep(quiet)
        got = self.reader.lines_since(self.client.nick, since)
        toast = self.s.execute("return window.__toasts.slice(arguments[0])", toasts)
        if not toast:
            # The same words again, in a toast still shown: read as it is.
            toast = self.s.execute("return [...document.querySelectorAll('.toast')].map(t => t.innerText.trim())")
        texts = [t for _, t in got]
        said_sent = bool(answer) and answer["outcome"] == "delivered"
        once = bool(lines_wanted) and texts == lines_wanted
        delay = got[0][0] - at if got else None
        dialogs = self.client_dialogs()
        shots = os.environ.get("IRC_CHATS_SHOTS")
        if shots:
            self.shot = getattr(self, "shot", 0) + 1
            run("import", "-window", "root", os.path.join(shots, f"{self.client.program}-{self.shot:03}.png"))
        record = {"how": how + (" held 2 s" if hold else ""), "phrase": label, "said_sent": said_sent,
                  "failure": answer["failure"] if answer else "no answer in 60 s", "toast": toast, "arrived": texts,
                  "wanted": lines_wanted, "once": once, "delay": delay, "dialogs": [t for _, t in dialogs],
                  "field after": None, "by hand": None, "since": since, "at": at}
        for window, _ in dialogs:
            # The client's own question (a paste it warns of): cancelled, as
            # the page's toast leaves it to the user.
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "Escape")
            time.sleep(0.5)
        if not said_sent:
            # Where the phrase is now: what the input line reads (where the
            # client tells), and what Enter there by hand sends.
            self.click_in("input line")
            record["field after"] = self.look()
            before_enter = time.monotonic()
            xdotool("key", "Return")
            time.sleep(2.0)
            record["by hand"] = [t for _, t in self.reader.lines_since(self.client.nick, before_enter)]
            xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
            time.sleep(0.3)
        print(describe(record), flush=True)
        return record

    def client_dialogs(self):
        pid = xdotool("getwindowpid", self.window)
        found = []
        for w in xdotool("search", "--onlyvisible", "--pid", pid).split():
            if w != str(self.window):
                title = xdotool("getwindowname", w)
                if title and geometry(w)[2] > 50:
                    found.append((w, title))
        return found

    def run_client(self, client, proc):
        self.client = client
        self.window = None
        client.after_start(proc)
        got = wait(lambda: [w for w in xdotool("search", "--onlyvisible", "--pid", proc.pid).split()
                            if geometry(w)[2] > 300], 60)
        if not got:
            print(f"{client.label}: no window came up", flush=True)
            return
        self.window = got[0]
        if not wait(lambda: client.nick in self.reader.joined, 60):
            print(f"{client.label}: did not join {CHANNEL} within 60 s", flush=True)
            return
        xdotool("windowmove", "--sync", self.window, 0, 0)
        xdotool("windowsize", "--sync", self.window, 1000, 700)
        time.sleep(1.5)
        self.click_in("channel tree")
        self.click_in("input line")
        active = self.s.invoke("get_active_im_window")
        print(f"{client.label} {client.version()}, run as \"{client.run_as}\": the program takes it as: {active}",
              flush=True)
        if active[0] != "ok":
            return
        if not wait(lambda: self.s.execute(f"return {STORE}.attachedApp?.hwnd") == int(self.window), 20):
            print(f"{client.label}: the program did not dock beside it", flush=True)
            return
        if os.environ.get("IRC_CHATS_SHOTS"):
            run("import", "-window", "root", os.path.join(os.environ["IRC_CHATS_SHOTS"], client.program + ".png"))
        for place in ("input line", "nick list", "channel tree"):
            self.click_in(place)
            print(f"  accessibility, {place}: {self.look()}", flush=True)
        self.click_in("input line")

        records = []
        phrases = [next(p for p in self.phrases if p[0] == o) for o in ORDER] if ORDER else self.phrases
        for r in range(ROUNDS):
            for n, (label, text, hotkey, phrase_id) in enumerate(phrases):
                records.append(self.send("double click", label, text, hotkey, phrase_id))
                records.append(self.send("hotkey", label, text, hotkey, phrase_id, hold=(n == r % len(phrases))))
        refusals = []
        for place in ("nick list", "channel tree"):
            for how in ("double click", "hotkey"):
                self.click_in(place)
                label, text, hotkey, phrase_id = self.phrases[0]
                rec = self.send(how, label, text, hotkey, phrase_id, expect_nothing=True)
                rec["place"] = place
                refusals.append(rec)
                self.click_in("input line")
        self.settle(records + refusals)
        # The client's own sending, without the program: a line typed into
        # its input line by hand.
        self.click_in("input line")
        typed_at = time.monotonic()
        xdotool("type", "typed by hand")
        xdotool("key", "Return")
        came = wait(lambda: self.reader.lines_since(client.nick, typed_at), 10)
        summarise(client, records, refusals)
        print(f"  a line typed by hand into the input line afterwards: "
              + (f"arrived {came[0][0] - typed_at:.2f} s after its Enter" if came else "NOT ARRIVED within 10 s"),
              flush=True)

    def settle(self, records):
        """Lines that came late (a client's own send queue): each line goes
        to the send it followed, and a send whose lines changed says so."""
        time.sleep(10)
        ends = [r["since"] for r in records[1:]] + [time.monotonic()]
        for r, end in zip(records, ends):
            got = [(t, text) for t, text in self.reader.lines_since(self.client.nick, r["since"]) if t < end]
            texts = [text for _, text in got]
            if texts != r["arrived"]:
                r["arrived"] = texts
                r["once"] = bool(r["wanted"]) and texts == r["wanted"]
                r["delay"] = got[0][0] - r["at"] if got else None
                print(f"  late: {r['how']}, {r['phrase']}: {texts!r} came "
                      + (f"{r['delay']:.1f} s after the send" if got else "no more"), flush=True)


# What a KDE program has the session bus start for it; they are ended with
# the run (only those of this run's own session bus).
KDE_HELPERS = ("kded5", "kglobalaccel5", "kiod5", "kioslave5", "kwalletd5", "klauncher", "kdeinit5")


def end_session_helpers():
    marker = ("DBUS_SESSION_BUS_ADDRESS=" + os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if name in KDE_HELPERS and marker in environ:
            try:
                os.kill(int(entry), 15)
            except OSError:
                pass


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def describe(r):
    answer = "said sent" if r["said_sent"] else f"refused: {r['failure']}"
    arrived = f"arrived {len(r['arrived'])} line(s)" + (f" {r['arrived']!r}" if r["arrived"] and not r["once"] else "")
    delay = f", {r['delay']:.2f} s to the server" if r["delay"] is not None else ""
    extra = f"; toast {r['toast']!r}" if r["toast"] and not r["said_sent"] else ""
    extra += f"; the client asked: {r['dialogs']!r}" if r["dialogs"] else ""
    extra += f"; input line after: {r['field after']}" if r["field after"] else ""
    extra += f"; Enter by hand sent {r['by hand']!r}" if r["by hand"] is not None else ""
    return f"  {r['how']}, {r['phrase']}: {verdict(r)}; {answer}; {arrived}{delay}{extra}"


def verdict(r):
    """What came of a send: one of the right outcomes, or the fault seen."""
    wanted, arrived = r["wanted"], r["arrived"]
    if r["said_sent"]:
        if not wanted:
            return "FAULT: said sent, a picture cannot arrive"
        if arrived == wanted:
            return "sent"
        if arrived == wanted * 2:
            return "FAULT: sent twice"
        return "FAULT: said sent and not arrived" if not arrived else f"FAULT: other lines went out"
    if not arrived:
        return "refused, nothing went out"
    if arrived == wanted and "picture" in r["phrase"]:
        return "its line sent, the picture refused"
    if arrived == wanted:
        return "FAULT: refused while it arrived"
    return "FAULT: other lines went out"


def summarise(client, records, refusals):
    print(f"{client.label}:", flush=True)
    for how in ("double click", "hotkey"):
        mine = [r for r in records if r["how"].startswith(how)]
        counts = {}
        for r in mine:
            counts[verdict(r)] = counts.get(verdict(r), 0) + 1
        with_text = [r for r in mine if r["wanted"]]
        once = sum(r["arrived"] == r["wanted"] for r in with_text)
        said = sum(r["said_sent"] for r in mine)
        print(f"  {how}: {len(mine)} sends, {len(with_text)} with a text: {once} arrived exactly once; "
              f"{said} said sent, {len(mine) - said} refused; "
              + "; ".join(f"{k} {v}" for k, v in sorted(counts.items())), flush=True)
        reasons = {}
        for r in mine:
            if not r["said_sent"]:
                key = (r["phrase"], r["failure"], " | ".join(r["toast"]))
                reasons[key] = reasons.get(key, 0) + 1
        for (phrase, failure, toast), n in sorted(reasons.items()):
            print(f"    refused {n}x, {phrase}: {failure}; toast: {toast!r}", flush=True)
        delays = sorted(r["delay"] for r in mine if r["delay"] is not None and verdict(r) == "sent")
        if delays:
            print(f"    time to the (first) line at the server: median {statistics.median(delays):.2f} s, "
                  f"min {delays[0]:.2f}, max {delays[-1]:.2f} over {len(delays)}", flush=True)
    for r in refusals:
        answer = "said sent" if r["said_sent"] else f"refused ({r['failure']})"
        print(f"  focus in the {r['place']}, {r['how']}: {verdict(r)}; {answer}; arrived {r['arrived']!r}; "
              f"toast {' | '.join(r['toast'])!r}", flush=True)


def main():
    clients = [c for c in (HexChat(), Konversation()) if not ONLY or c.program in ONLY]
    work = tempfile.mkdtemp(prefix="pellorin-irc-")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    accessibility_bus(runtime)
    load = os.getloadavg()
    print(f"load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores; {ROUNDS} rounds", flush=True)
    if not shutil.which("ngircd"):
        print("ngircd: not installed, nothing measured (Debian's ngircd)", flush=True)
        return
    server = Server(work)
    reader = None
    app = App()
    try:
        time.sleep(0.5)
        reader = Reader(server.port, os.path.join(work, "reader.log"))
        session = app.start()
        session.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
        bench = Bench(app, session, reader, work)
        for client in clients:
            if not shutil.which(client.program):
                print(f"{client.label}: skipped, {client.program} is not installed", flush=True)
                continue
            proc = client.start(work, dict(os.environ), server.port)
            try:
                bench.run_client(client, proc)
            finally:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
    finally:
        app.cleanup()
        if reader:
            reader.stop()
        server.stop()
        end_session_helpers()
        if os.environ.get("IRC_CHATS_KEEP"):
            print(f"kept: {work}", flush=True)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
