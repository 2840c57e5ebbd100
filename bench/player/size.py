#!/usr/bin/python3
"""The player template's size: the file that ships (dist/share/kaleidra/player.exe, the
stripped copy), its sections, and what each library puts into it, read from the link
map that the Win32 build writes beside the unstripped player.

    bench/player/size.py [WIN32_BUILD_DIR] [DIST_DIR]     # build/win32, dist
"""

import collections
import re
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
GOAL = 400 * 1024


def library_of(member):
    """'.../libjpeg.a(jdhuff.c.obj)' -> 'libjpeg.a'; an object file names itself."""
    return Path(re.sub(r"\(.*\)$", "", member)).name


def map_totals(map_path):
    """Bytes each library or object places in the image's file (not .bss, not debug)."""
    totals = collections.Counter()
    section = None
    in_map = False
    for line in map_path.read_text(errors="replace").splitlines():
        if line.startswith("Linker script and memory map"):
            in_map = True
        if not in_map:
            continue
        whole = re.match(r"^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
        alone = re.match(r"^ (\.\S+)\s*$", line)
        rest = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
        if whole:
            section, size, member = whole.group(1), int(whole.group(2), 16), whole.group(3)
        elif alone:
            section = alone.group(1)
            continue
        elif rest and section:
            size, member = int(rest.group(1), 16), rest.group(2)
        else:
            continue
        if section.startswith((".debug", ".bss")):
            continue
        totals[library_of(member)] += size
    return totals


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "build" / "win32"
    dist = Path(sys.argv[2]) if len(sys.argv) > 2 else REPO / "dist"
    shipped = dist / "share" / "kaleidra" / "player.exe"
    unstripped = build / "player.exe"
    for path in (shipped, unstripped):
        if not path.exists():
            sys.exit(f"{path} is missing: run `make dist` first")
    size = shipped.stat().st_size
    print(f"shipped    {shipped}: {size:,} bytes ({size / 1024:.1f} KB; goal {GOAL // 1024} KB: "
          f"{'met' if size <= GOAL else 'not met'})")
    print(f"unstripped {unstripped}: {unstripped.stat().st_size:,} bytes")
    print(subprocess.run(["i686-w64-mingw32-size", "-A", str(shipped)], capture_output=True,
                         text=True, check=True).stdout.rstrip())
    map_path = build / "player.map"
    if map_path.exists():
        print("\nbytes in the image by library (sections other than .bss and debugging):")
        for library, total in map_totals(map_path).most_common(12):
            print(f"  {total:>8,}  {library}")


if __name__ == "__main__":
    main()
