"""The http plugin from the page: the permission table's grants and scopes on
the real bridge, the head answered before the body, a refused scope."""

import base64
import http.server
import threading
import unittest

from harness import App


class Handler(http.server.BaseHTTPRequestHandler):
    requests = 0

    def do_GET(self):
        Handler.requests += 1
        body = b'{"success":true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class HttpTest(unittest.TestCase):
    def setUp(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.shutdown)
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()

    def test_head_then_body_through_the_bridge(self):
        url = f"http://127.0.0.1:{self.server.server_port}/api/x"
        kind, rid = self.s.invoke("plugin:http|fetch", {"client_config": {"method": "GET", "url": url, "headers": []}})
        self.assertEqual(kind, "ok", rid)
        kind, head = self.s.invoke("plugin:http|fetch_send", {"rid": rid})
        self.assertEqual(kind, "ok", head)
        self.assertEqual((head["status"], head["url"]), (200, url))
        self.assertIn(["Content-Type", "application/json"], head["headers"])
        body = b""
        while True:
            kind, chunk = self.s.invoke("plugin:http|fetch_read_body", {"rid": rid})
            self.assertEqual(kind, "ok", chunk)
            body += base64.b64decode(chunk["data"])
            if chunk["done"]:
                break
        self.assertEqual(body, b'{"success":true}')

    def test_a_url_outside_the_scopes_is_refused(self):
        self.assertEqual(
            self.s.invoke("plugin:http|fetch", {"client_config": {"method": "GET", "url": "file:///etc/passwd"}}),
            ["err", "url not allowed on the configured scope: file:///etc/passwd"])

    def test_a_crafted_method_or_header_is_refused_before_anything_is_sent(self):
        url = f"http://127.0.0.1:{self.server.server_port}/api/x"
        before = Handler.requests
        rows = [
            ({"method": "GET\r\nX-Injected: 1"},
             "the request method must be an HTTP token (letters, digits and !#$%&'*+-.^_`|~)"),
            ({"headers": [["X-Ok", "1\r\nX-Injected: 1"]]},
             "the value of the request header X-Ok holds a control character"),
            ({"headers": [["X-Injected: 1\r\nX-Ok", "1"]]},
             "a request header name must be an HTTP token (letters, digits and !#$%&'*+-.^_`|~)"),
        ]
        for extra, text in rows:
            with self.subTest(extra=extra):
                config = {"method": "GET", "url": url, **extra}
                self.assertEqual(self.s.invoke("plugin:http|fetch", {"client_config": config}), ["err", text])
        self.assertEqual(Handler.requests, before)


if __name__ == "__main__":
    unittest.main()
