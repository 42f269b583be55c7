#!/usr/bin/python3
"""Prints what a Windows application manifest declares, one fact a line, for a script to compare.

usage: manifest_lines.py MANIFEST.xml        (wine_window.exe manifest EXE writes it)

  identity NAME VERSION ARCHITECTURE
  execution LEVEL
  supportedOS vista 7 8 8.1 10      the Windows versions by their GUIDs, in the order given
  dpiAware TEXT
  dpiAwareness TEXT
Exit code 1 when the manifest is not well-formed XML.
"""
import sys
import xml.etree.ElementTree as ElementTree

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10",
}


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        root = ElementTree.parse(argv[1]).getroot()
    except ElementTree.ParseError as error:
        print(f"manifest_lines: {error}", file=sys.stderr)
        return 1
    identity = root.find(f"{ASM_V1}assemblyIdentity")
    if identity is not None:
        print("identity", identity.get("name"), identity.get("version"), identity.get("processorArchitecture"))
    for level in root.iter(f"{ASM_V3}requestedExecutionLevel"):
        print("execution", level.get("level"))
    systems = [WINDOWS.get(entry.get("Id", "").lower(), entry.get("Id"))
               for entry in root.iter(f"{COMPATIBILITY}supportedOS")]
    print("supportedOS", " ".join(systems))
    for name, namespace in (("dpiAware", SETTINGS_2005), ("dpiAwareness", SETTINGS_2016)):
        for element in root.iter(f"{namespace}{name}"):
            print(name, (element.text or "").strip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
