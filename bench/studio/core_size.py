#!/usr/bin/env python3
"""The studio core's size by part: the JavaScript around the module, the base64 text the
wasm is carried in, and inside the wasm its code, the player's image and the rest of its
data (the libraries' tables and texts).

Usage: core_size.py [build/web/tools/studio/core/kaleidra-studio-core.js [player.exe]]
"""
import base64
import pathlib
import re
import sys

SECTIONS = {0: "custom", 1: "type", 2: "import", 3: "function", 4: "table", 5: "memory", 6: "global",
            7: "export", 8: "start", 9: "element", 10: "code", 11: "data", 12: "data count"}


def leb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def sections(wasm):
    at, sizes = 8, {}
    while at < len(wasm):
        kind = wasm[at]
        size, at = leb128(wasm, at + 1)
        name = SECTIONS.get(kind, str(kind))
        sizes[name] = sizes.get(name, 0) + size
        at += size
    return sizes


def main():
    script = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/web/tools/studio/core/kaleidra-studio-core.js")
    player = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "build/win32/shipped/player.exe")
    text = script.read_bytes()
    found = re.search(rb"data:application/octet-stream;base64,([A-Za-z0-9+/=]+)", text)
    if not found:
        sys.exit(f"{script}: no wasm inside (built without -sSINGLE_FILE=1?)")
    wasm = base64.b64decode(found.group(1))
    sizes = sections(wasm)
    image = player.stat().st_size
    rows = [
        ("the whole script", len(text)),
        ("  JavaScript (emscripten's glue and studio-core.js)", len(text) - len(found.group(1))),
        ("  the wasm as base64", len(found.group(1))),
        ("the wasm", len(wasm)),
        ("  code", sizes.get("code", 0)),
        ("  data: the player's image", image),
        ("  data: the rest (the libraries' tables and texts)", sizes.get("data", 0) - image),
        ("  the other sections", len(wasm) - sizes.get("code", 0) - sizes.get("data", 0)),
    ]
    for label, size in rows:
        print(f"{label:55} {size:>10,} bytes".replace(",", " "))


if __name__ == "__main__":
    main()
