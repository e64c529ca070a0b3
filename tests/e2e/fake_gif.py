"""A fake of the GIF service on loopback: trending and search with paging and
`total_count` in the service's answer shape, and the GIF files themselves.
Every request is recorded; a request without the configured API key is
refused as the service refuses it."""

import base64
import http.server
import json
import threading
import urllib.parse


def make_gif(seed, size=48):
    """A small two-frame animated GIF in colours picked by `seed`, written
    without compression (a clear code every two pixels keeps codes 3 bits)."""
    hues = [(239, 68, 68), (59, 130, 246), (16, 185, 129), (245, 158, 11), (139, 92, 246), (236, 72, 153)]
    a, b = hues[seed % len(hues)], hues[(seed + 2) % len(hues)]
    palette = bytes([*a, *b, 255, 255, 255, 31, 41, 55])

    def frame(first, second):
        bits, nbits, out = 0, 0, bytearray()

        def put(code):
            nonlocal bits, nbits
            bits |= code << nbits
            nbits += 3
            while nbits >= 8:
                out.append(bits & 255)
                bits >>= 8
                nbits -= 8

        pixels = [first if (x // 8 + y // 8) % 2 else second for y in range(size) for x in range(size)]
        for i in range(0, len(pixels), 2):
            put(4)
            for px in pixels[i:i + 2]:
                put(px)
        put(5)
        if nbits:
            out.append(bits & 255)
        blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
        return (b"\x21\xf9\x04\x04\x32\x00\x00\x00" + b"\x2c\x00\x00\x00\x00" + size.to_bytes(2, "little") * 2
                + b"\x00\x02" + blocks + b"\x00")

    head = b"GIF89a" + size.to_bytes(2, "little") * 2 + b"\xf1\x00\x00" + palette
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    return head + loop + frame(0, 2) + frame(1, 3) + b"\x3b"


API_KEY = "FakeGifKey0123456789abcdefABCDEF"


def gif_record(base, n, word):
    gid = f"{word}{n}"
    return {
        "type": "gif",
        "id": gid,
        "title": f"{word.capitalize()} GIF {n}" if n % 5 else "",
        "images": {
            "original": {"url": f"{base}/media/{gid}.gif", "width": "1", "height": "1"},
            "fixed_width_small": {"url": f"{base}/media/{gid}-small.gif", "width": "100", "height": "100"},
        },
    }


class FakeGifService:
    def __init__(self, total=45, api_key=API_KEY):
        self.total = total
        self.api_key = api_key
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send(self, status, body, content_type="application/json"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                service.requests.append((url.path, query))
                if url.path.startswith("/media/"):
                    digits = "".join(c for c in url.path if c.isdigit())
                    return self.send(200, make_gif(int(digits or 0)), "image/gif")
                if url.path not in ("/v1/gifs/trending", "/v1/gifs/search"):
                    return self.send(404, b'{"message":"Not found"}')
                if query.get("api_key") != service.api_key:
                    return self.send(401, b'{"message":"Invalid authentication credentials"}')
                word = query.get("q", "trend").replace(" ", "")
                offset, limit = int(query.get("offset", 0)), int(query.get("limit", 25))
                count = max(0, min(limit, service.total - offset))
                data = [gif_record(service.base, offset + i, word) for i in range(count)]
                body = {
                    "data": data,
                    "pagination": {"total_count": service.total, "count": count, "offset": offset},
                    "meta": {"status": 200, "msg": "OK", "response_id": f"r{len(service.requests)}"},
                }
                self.send(200, json.dumps(body).encode())

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def searches(self):
        return [(p, q) for p, q in self.requests if p.startswith("/v1/")]
