#!/usr/bin/env python3
"""Serves the browser build's page on this machine only, as a web host should:
the program and the page compressed with gzip for a browser that takes it,
and caching that never mixes two releases (the page asks for every file with
its release's content hash, ?v=...: such a file is kept for a year; anything
else, the page first, is checked with the server each time).

    tools/web/serve.py FOLDER [--port N]

Takes port N (8000 unless told) or, when that is taken, the next free one
above it, and says which in one line; stops with one line when it can serve
on none.
"""
import argparse
import errno
import gzip
import http.server
import os
import sys
import urllib.parse

COMPRESSED = {".html", ".js", ".wasm", ".css", ".json"}
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
         ".ogg": "audio/ogg", ".qbr": "application/octet-stream"}
TRIES = 20


class Site(http.server.BaseHTTPRequestHandler):
    folder = ""
    packed = {}  # (path, modification time) -> the file gzipped

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def answer(self, body):
        url = urllib.parse.urlsplit(self.path)
        name = urllib.parse.unquote(url.path).lstrip("/") or "index.html"
        path = os.path.realpath(os.path.join(self.folder, name))
        if not path.startswith(self.folder + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        extension = os.path.splitext(path)[1]
        gzipped = extension in COMPRESSED and "gzip" in self.headers.get("Accept-Encoding", "")
        if gzipped:
            key = (path, os.stat(path).st_mtime_ns)
            if key not in self.packed:
                self.packed[key] = gzip.compress(data, 9)
            data = self.packed[key]
        hashed = "v" in urllib.parse.parse_qs(url.query)
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(extension, "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "public, max-age=31536000, immutable" if hashed else "no-cache")
        if extension in COMPRESSED:
            self.send_header("Vary", "Accept-Encoding")
        if gzipped:
            self.send_header("Content-Encoding", "gzip")
        self.end_headers()
        if body:
            self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serves the browser build's page on 127.0.0.1.")
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8000)
    options = parser.parse_args()
    Site.folder = os.path.realpath(options.folder)
    if not os.path.isfile(os.path.join(Site.folder, "index.html")):
        sys.exit(f"quillorb: there is no page in {options.folder}: build it first (tools/setup --web)")
    server = None
    for port in range(options.port, options.port + TRIES):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Site)
            break
        except OSError as e:
            if e.errno != errno.EADDRINUSE:
                sys.exit(f"quillorb: cannot serve on 127.0.0.1 port {port}: {e.strerror}")
    if server is None:
        sys.exit(f"quillorb: cannot serve: ports {options.port} to {options.port + TRIES - 1} on 127.0.0.1 "
                 "are all taken")
    taken = f" (port {options.port} is taken)" if port != options.port else ""
    print(f"Quillorb is served on http://127.0.0.1:{port}/{taken} - open it in a browser; Ctrl+C stops the server.",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
