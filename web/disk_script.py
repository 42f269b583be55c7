#!/usr/bin/env python3
"""Writes a file of the page as a script, for a page opened from disk.

usage: web/disk_script.py FILE NAME OUT

A page opened from disk (file:) may load scripts with <script src> but, in
chromium, fetch nothing; OUT is a script that hands FILE's bytes to the page
as kvexDiskFile(NAME, BASE64). kvex.js loads it in place of fetching NAME.
"""
import base64
import json
import os
import sys


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: disk_script.py FILE NAME OUT\n")
        return 2
    source, name, out = sys.argv[1:]
    with open(source, "rb") as f:
        text = base64.b64encode(f.read()).decode("ascii")
    partial = out + ".partial"
    with open(partial, "w", encoding="ascii", newline="\n") as f:
        f.write(f"// {name} for the page opened from disk: its bytes in base64.\n")
        f.write(f"kvexDiskFile({json.dumps(name)}, '{text}');\n")
    os.replace(partial, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
