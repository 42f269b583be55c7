#!/usr/bin/env python3
"""Serves the web version (build-web/site) on localhost and prints its address.

usage: scripts/serve-web.py [--port N] [--dir DIR] [SWITCHES...]
SWITCHES are the demo's letters as on the command line (w l f ...); they go
into the address as ?w&l&f. Port 0 takes a free one. Ctrl-C stops it.
"""
import argparse
import functools
import http.server
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--dir", default="build-web/site")
    parser.add_argument("switches", nargs="*")
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript", ".mod": "application/octet-stream"}

        def log_message(self, *_):
            pass

    handler = functools.partial(Handler, directory=args.dir)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        query = "?" + "&".join(args.switches) if args.switches else ""
        print(f"KVEX 2000 is at http://localhost:{server.server_address[1]}/{query}  (Ctrl-C stops)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
