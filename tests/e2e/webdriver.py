"""A small W3C WebDriver client over WebKitWebDriver, written against the HTTP
protocol with the standard library only. It starts WebKitWebDriver on a free
loopback port; a session launches the real program (build/pellorin) in test
mode, which hands WebKitWebDriver its main view."""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

# Every wait follows what the program does and ends as soon as it is done; its
# limit only catches a hang. It is set for a loaded 2-core machine, where a
# step that takes a second on a quiet one can take tens of seconds.
HANG_LIMIT = 120


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """The WebKitWebDriver process. Its environment is the program's."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + HANG_LIMIT
        while True:
            try:
                self.request("GET", "/status", timeout=5)
                return
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.05)

    def request(self, method, path, body=None, timeout=HANG_LIMIT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}").get("value", {})
            raise WebDriverError(e.code, payload.get("error"), payload.get("message")) from None

    def session(self, binary, args=()):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = self.request("POST", "/session", caps, timeout=2 * HANG_LIMIT)
        session = Session(self, value["sessionId"])
        # WebDriver's own limit on a script (30 s by default) would end a slow
        # script before HANG_LIMIT: it becomes the same hang catcher.
        session.set_script_timeout(HANG_LIMIT * 1000)
        return session

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id

    def _r(self, method, path, body=None, timeout=HANG_LIMIT):
        return self.driver.request(method, f"/session/{self.id}{path}", body, timeout)

    # A script's answer is waited for a little past its own limit, so that
    # WebDriver's "script timeout" is what a hang reports.
    def execute(self, script, *args):
        return self._r("POST", "/execute/sync", {"script": script, "args": list(args)}, HANG_LIMIT + 30)

    def execute_async(self, script, *args):
        """The script's last argument is the callback that ends it."""
        return self._r("POST", "/execute/async", {"script": script, "args": list(args)}, HANG_LIMIT + 30)

    def set_script_timeout(self, ms):
        """How long a script may run before WebDriver ends it."""
        return self._r("POST", "/timeouts", {"script": ms})

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge: ("ok", value) or ("err", text)."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__PELLORIN__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v === undefined ? '<undefined>' : v]),"
            "      e => done(['err', typeof e === 'string' ? e : 'not a string: ' + e]));",
            cmd, args if args is not None else {})

    def navigate(self, url):
        return self._r("POST", "/url", {"url": url})

    def url(self):
        return self._r("GET", "/url")

    def refresh(self):
        return self._r("POST", "/refresh", {})

    def wait_for(self, script, timeout=HANG_LIMIT, *args):
        """Runs the script until it returns a true value, which it returns. A
        shorter limit given here is raised to HANG_LIMIT: the wait ends as soon
        as the page is there, and only a hang should make it fail."""
        deadline = time.monotonic() + max(timeout, HANG_LIMIT)
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def close(self):
        try:
            self._r("DELETE", "", timeout=30)
        except (WebDriverError, OSError):
            pass
