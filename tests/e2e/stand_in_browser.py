#!/usr/bin/env python3
"""A stand-in default web browser for the sign-in tests: it follows the
address it is given, redirects included, as a browser would (the consent page
of the fake cloud, then the program's callback server on 127.0.0.1), and
appends each address it reached (query values left out) to the file named by STAND_IN_BROWSER_LOG,
with the status of the last answer. Only loopback addresses are followed.
Each request carries the fetch metadata of a top-level navigation, as a
browser's does. With STAND_IN_BROWSER_PARK naming a file, the address is only
written there and nothing is followed: the test goes on with it later."""

import os
import sys
import urllib.error
import urllib.parse
import urllib.request


def shown(address):
    """An address without its query's values: the last one carries tokens."""
    parts = urllib.parse.urlsplit(address)
    keys = "&".join(k for k, _ in urllib.parse.parse_qsl(parts.query))
    return f"{parts.scheme}://{parts.netloc}{parts.path}" + (f"?{keys}" if keys else "")


def log(line):
    path = os.environ.get("STAND_IN_BROWSER_LOG")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


class Loopback(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        host = urllib.parse.urlsplit(newurl).hostname
        if host not in ("127.0.0.1", "localhost"):
            raise urllib.error.HTTPError(newurl, code, "redirect off loopback refused", headers, fp)
        log("redirect " + shown(newurl))
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def main():
    address = sys.argv[1]
    log("open " + shown(address))
    park = os.environ.get("STAND_IN_BROWSER_PARK")
    if park:
        with open(park + ".part", "w") as f:
            f.write(address)
        os.replace(park + ".part", park)
        return 0
    if urllib.parse.urlsplit(address).hostname not in ("127.0.0.1", "localhost"):
        log("refused")
        return 1
    opener = urllib.request.build_opener(Loopback)
    opener.addheaders = [("User-Agent", "stand-in-browser"), ("Sec-Fetch-Mode", "navigate"),
                         ("Sec-Fetch-Dest", "document"), ("Sec-Fetch-Site", "cross-site")]
    try:
        with opener.open(address, timeout=20) as r:
            log(f"done {r.status} {shown(r.geturl())}")
    except urllib.error.HTTPError as e:
        log(f"done {e.code} {shown(e.geturl())}")
    except OSError as e:
        log(f"failed {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
