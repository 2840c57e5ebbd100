#!/usr/bin/env python3
"""Keeps the include graph one-way over the whole tree.

    platform <- core <- pictures, sound, install, uninstaller (the name rule); platform <- mpegaudio <- sound
    all of them <- saver (the saver's wiring) <- tools
    everything of the product and tools <- tests, fuzz, bench (each what it tests)

Every folder holding sources must have a rule in MAY_INCLUDE; a source file belongs to
the longest folder listed there that holds it, and so does the header an include names.
Checked in each file:
  - a quoted include names a header of a folder its own folder may include;
  - no quoted include climbs with "..": headers are named from the top of the tree;
  - a portable file of the product includes none of the system halves (win32/, sdl/,
    posix/, web/), and a half includes no other kind of half;
  - Win32, SDL, X, POSIX and emscripten's headers appear only where PLATFORM_HEADERS_MAY_USE
    allows.

Prints every include that breaks a rule and exits 1; exits 0 when there is none.
Usage: check_layers.py [ROOT]
"""
import pathlib
import re
import sys

# The product's folders, bottom first; `saver` is the saver's wiring over all of them.
PRODUCT = {"platform", "core", "mpegaudio", "pictures", "sound", "install", "uninstaller",
           "resources", "saver"}

# Each folder and the folders whose headers its files may include (itself always).
MAY_INCLUDE = {
    "platform": {"platform"},
    "core": {"platform", "core"},
    "mpegaudio": {"platform", "mpegaudio"},
    "pictures": {"platform", "core", "pictures"},
    "sound": {"platform", "core", "mpegaudio", "sound"},
    "install": {"platform", "core", "install"},
    # The uninstaller compiles core's saver name rule (plain C) and links nothing of core.
    "uninstaller": {"uninstaller", "core"},
    "resources": {"resources"},
    "saver": PRODUCT,
    # The builder, the xscreensaver hack and the demo's media generator: everything below.
    "tools": PRODUCT | {"tools"},
    # The studio's WebAssembly core: the builder's code (tools/kaleidra) and the product below it.
    "tools/studio/core": PRODUCT | {"tools"},
    # Tests, fuzz targets and benchmarks: what they test, never each other.
    "tests/unit": PRODUCT | {"tools", "tests/unit"},
    "tests/e2e": PRODUCT | {"tests/e2e"},
    # The studio preview's browser tests: the host's reference frames over the web/ halves.
    "tests/browser-preview": PRODUCT | {"tests/browser-preview"},
    # The studio page's browser tests and the page itself are JavaScript: no C or C++
    # of theirs may include the product.
    "tests/browser": {"tests/browser"},
    "tools/studio/page": {"tools/studio/page"},
    # The preview's panel, worker and worklet: JavaScript too.
    "tools/studio/preview": {"tools/studio/preview"},
    "fuzz": PRODUCT | {"tools", "fuzz"},
    "bench": PRODUCT | {"tools", "bench"},
}

# The folder names that hold a product folder's system half.
HALVES = ("win32", "sdl", "posix", "web")

PLATFORM_HEADERS = {
    "Win32": re.compile(r"(windows|windowsx|win[a-z]+|mmsystem|mmreg|commctrl|commdlg|shellapi|shlobj|"
                        r"shlwapi|objbase|ole2|imm|tlhelp32|dbghelp|psapi|richedit|scrnsave)\.h", re.I),
    "SDL": re.compile(r"(SDL2?/.*|SDL(_\w+)?\.h|fluidsynth(/.*|\.h))"),
    "X": re.compile(r"X11/.*"),
    "POSIX": re.compile(r"(unistd|pthread|fcntl|glob|pty|dlfcn|poll|termios|dirent|spawn)\.h|sys/.*"),
    "Web": re.compile(r"emscripten(/.*|\.h)"),
}

# Where each kind of platform header may be included, besides the product's halves
# (win32/ takes Win32's, sdl/ SDL's, X's and POSIX's, posix/ POSIX's). The longest folder
# listed that holds a file decides.
PLATFORM_HEADERS_MAY_USE = {
    "": set(),
    "resources": {"Win32"},                   # the player's resource script
    "tools": {"POSIX"},
    "tools/hack": {"X", "POSIX"},             # the xscreensaver hack draws into X's window
    "tools/studio/core": {"Web", "POSIX"},    # the studio's core is called from JavaScript
    "tests/unit": {"SDL", "POSIX"},           # the sdl/ halves are tested on SDL's dummy and disk drivers
    "tests/e2e": {"Win32"},                   # the Win32 test programs run under Wine
    "fuzz": {"POSIX"},
    "bench": {"Win32", "SDL", "POSIX"},       # each benchmark measures one platform's half
}
HALF_HEADERS = {"win32": {"Win32"}, "sdl": {"SDL", "X", "POSIX"}, "posix": {"POSIX"}, "web": {"Web", "POSIX"}}

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inl", ".rc"}
# Folders at the top that hold no sources of ours: build trees, installs, outputs.
NOT_SOURCES = {"build", "dist", "out"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def owner(relative, table):
    """The longest folder of `table` that holds `relative` (a path from the top), or None."""
    best = None
    for folder in table:
        if folder == "" or relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def half_of(relative, layer):
    """The system half (win32, sdl, posix) a product file lies in, or None."""
    if layer not in PRODUCT:
        return None
    inner = relative[len(layer) + 1:].split("/")[:-1]
    return next((part for part in inner if part in HALVES), None)


def resolve(root, source, included):
    """The path from the top of the header a quoted include names, as the build finds it:
    beside the including file, from the top, or (for the unit tests) from tests/unit."""
    bases = [source.parent, root]
    if source.relative_to(root).as_posix().startswith("tests/unit/"):
        bases.append(root / "tests/unit")
    for base in bases:
        candidate = (base / included).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(root.resolve()).as_posix()
            except ValueError:
                return None
    # Not in the tree: a generated header (named alone) or a header of a folder that
    # does not hold it (named with its folder, which decides).
    return included if "/" in included else None


def sources(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if relative.parts[0] in NOT_SOURCES or any(part.startswith(".") for part in relative.parts):
            continue
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield path, relative.as_posix()


def check_include(root, path, relative, layer, half, kind, included):
    """The problem with one include line, or None."""
    if kind == "<":
        allowed = set(PLATFORM_HEADERS_MAY_USE[owner(relative, PLATFORM_HEADERS_MAY_USE)])
        allowed |= HALF_HEADERS.get(half, set())
        for family, pattern in PLATFORM_HEADERS.items():
            if pattern.fullmatch(included) and family not in allowed:
                return f"{layer}/ may not include {family}'s header <{included}> here"
        return None
    if ".." in pathlib.PurePosixPath(included).parts:
        return f"a relative include: name \"{included}\" from the top of the tree"
    target = resolve(root, path, included)
    if target is None:
        return None
    target_layer = owner(target, MAY_INCLUDE)
    if target_layer is None:
        return f"\"{included}\" is in no folder of the layer rules"
    if target_layer != layer and target_layer not in MAY_INCLUDE[layer]:
        return f"{layer}/ may not include {target_layer}/'s \"{included}\""
    target_half = half_of(target, target_layer)
    if layer in PRODUCT and target_half is not None and target_half != half:
        if half is None:
            return f"a portable file includes the {target_half} half's \"{included}\""
        return f"the {half} half includes the {target_half} half's \"{included}\""
    return None


def check(root):
    root = pathlib.Path(root)
    problems = []
    for path, relative in sources(root):
        layer = owner(relative, MAY_INCLUDE)
        if layer is None:
            problems.append(f"{relative}: its folder has no layer rule (scripts/check_layers.py)")
            continue
        half = half_of(relative, layer)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            problem = check_include(root, path, relative, layer, half, match.group(1), match.group(2))
            if problem:
                problems.append(f"{relative}:{number}: {problem}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer rules")
        return 1
    print("layer rules: every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
