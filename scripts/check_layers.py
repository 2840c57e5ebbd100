#!/usr/bin/env python3
"""Keeps the library graph one-way: a folder's sources include only headers of the
folders below it, and only the Win32 halves include the system's headers.

    platform <- core <- pictures, sound, install, uninstaller (the saver name rule)
    platform <- mpegaudio <- sound
    everything <- core/saver (the player's Win32 wiring), tools, tests, bench

Prints every include that breaks the order and exits 1; exits 0 when there is none.
"""
import pathlib
import re
import sys

# Each portable folder and the folders whose headers it may include (itself always).
ALLOWED = {
    "platform": {"platform"},
    "core": {"platform", "core"},
    "mpegaudio": {"platform", "mpegaudio"},
    "pictures": {"platform", "core", "pictures"},
    "sound": {"platform", "core", "mpegaudio", "sound"},
    "install": {"platform", "core", "install"},
    # The uninstaller compiles core's saver name rule (plain C) and links nothing of core.
    "uninstaller": {"uninstaller", "core"},
}
# Wiring that may include anything; checked for nothing.
UNRESTRICTED = ("core/saver/",)
SYSTEM_HEADERS = re.compile(r'#\s*include\s*<(windows|mmsystem|commctrl|shellapi|shlobj|SDL|fluidsynth)\.h>', re.I)
OUR_HEADER = re.compile(r'#\s*include\s*"([^"]+)"')


def folder_of(relative):
    """The layer a file belongs to: its top folder (core/saver counts apart)."""
    if relative.startswith(UNRESTRICTED):
        return None
    return relative.split("/", 1)[0]


def check(root):
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".c", ".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        layer = folder_of(relative)
        if layer not in ALLOWED:
            continue
        # The system halves: Win32, and SDL for the Linux player.
        win32_half = "/win32/" in relative or "/sdl/" in relative
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if SYSTEM_HEADERS.search(line) and not win32_half and layer != "uninstaller":
                problems.append(f"{relative}:{number}: a portable file includes a Windows header: {line.strip()}")
            match = OUR_HEADER.search(line)
            if not match or "/" not in match.group(1):
                continue
            included = match.group(1)
            target = included.split("/", 1)[0]
            if included.startswith(UNRESTRICTED) or target not in ALLOWED[layer] and target in ALLOWED:
                problems.append(f"{relative}:{number}: {layer}/ may not include {included}")
            elif ("/win32/" in included or "/sdl/" in included) and not win32_half:
                problems.append(f"{relative}:{number}: a portable file includes the system half {included}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the library order")
        return 1
    print("library order: every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
