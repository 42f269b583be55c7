#!/usr/bin/env python3
"""Serves the web version (build-web/site) on localhost and prints its address.

usage: scripts/serve-web.py [--port N] [--dir DIR] [--path /SUB/PATH/] [SWITCHES...]
With --path the page is served under that path (and nothing outside it), as
on a static host where it is not the site's root.
SWITCHES are the demo's letters as on the command line (w l f ...); they go
into the address as ?w&l&f. Port 0 takes a free one. Ctrl-C stops it.
"""
import argparse
import functools
import http.server
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--dir", default="build-web/site")
    parser.add_argument("--path", default="/")
    parser.add_argument("switches", nargs="*")
    args = parser.parse_args()
    base = "/" + args.path.strip("/") + "/" if args.path.strip("/") else "/"

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript", ".mod": "application/octet-stream"}

        def log_message(self, *_):
            pass

        def translate_path(self, path):
            # Only what lies under the base path is the site; the rest is not found.
            bare = path.split("?", 1)[0].split("#", 1)[0]
            if bare == base.rstrip("/"):
                return os.path.abspath(args.dir)  # a folder: answered by a redirect to BASE/
            if not bare.startswith(base):
                return os.path.join(os.path.abspath(args.dir), "..", "not found", "not here")
            return super().translate_path("/" + path[len(base):])

    handler = functools.partial(Handler, directory=args.dir)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        query = "?" + "&".join(args.switches) if args.switches else ""
        print(f"KVEX 2000 is at http://localhost:{server.server_address[1]}{base}{query}  (Ctrl-C stops)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
