"""scripts/check_layers.py against copies of the tree, each broken in one way: the copy as
it is passes, and every break fails it with a line naming the broken file."""
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_layers.py"
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inl", ".rc"}


@pytest.fixture(scope="module")
def pristine(tmp_path_factory):
    """The tree's sources (only they matter to the check), copied once."""
    copy = tmp_path_factory.mktemp("pristine")
    for path in ROOT.rglob("*"):
        relative = path.relative_to(ROOT)
        if relative.parts[0] in {"build", "dist", "out"} or any(p.startswith(".") for p in relative.parts):
            continue
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            (copy / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, copy / relative)
    return copy


@pytest.fixture
def tree(pristine, tmp_path):
    copy = tmp_path / "tree"
    shutil.copytree(pristine, copy)
    return copy


def run_check(root):
    result = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
    return result.returncode, result.stdout


def a_source_in(root, folder):
    """A .cpp (or .c) file straight inside `folder` of the copy."""
    found = sorted((root / folder).glob("*.cpp")) or sorted((root / folder).glob("*.c"))
    assert found, f"no source file in {folder}/ to break"
    return found[0]


def test_the_tree_as_it_is_passes(tree):
    code, output = run_check(tree)
    assert code == 0, output


# (folder of the file that gets the line, the line, a part of the expected problem)
BREAKS = [
    # includes of higher or unrelated folders
    ("core", '#include "tools/kaleidra/manifest/Manifest.h"', "core/ may not include tools/"),
    ("core", '#include "tests/unit/LargestAllocation.h"', "core/ may not include tests/unit/"),
    ("core", '#include "saver/win32/SaverPlayers.h"', "core/ may not include saver/"),
    ("core/win32", '#include "sound/MidiPlayer.h"', "core/ may not include sound/"),
    ("mpegaudio", '#include "core/Package.h"', "mpegaudio/ may not include core/"),
    ("platform", '#include "core/Package.h"', "platform/ may not include core/"),
    ("uninstaller", '#include "platform/File.h"', "uninstaller/ may not include platform/"),
    ("tools/kaleidra/commands", '#include "tests/unit/LargestAllocation.h"', "tools/ may not include tests/unit/"),
    ("tools/kaleidra/commands", '#include "fuzz/FuzzSupport.h"', "tools/ may not include fuzz/"),
    ("tests/unit/core", '#include "fuzz/FuzzSupport.h"', "tests/unit/ may not include fuzz/"),
    ("tests/e2e/settings_probe", '#include "tools/kaleidra/manifest/Manifest.h"', "tests/e2e/ may not include tools/"),
    ("fuzz", '#include "bench/Anything.h"', "fuzz/ may not include bench/"),
    ("bench/mpegaudio", '#include "tests/unit/mpegaudio/MpegTestSupport.h"', "bench/ may not include tests/unit/"),
    # relative includes
    ("core", '#include "../sound/Mp3Player.h"', "relative include"),
    ("bench/mpegaudio", '#include "../../mpegaudio/FrameHeader.h"', "relative include"),
    ("tools/kaleidra/commands", '#include "../../core/Package.h"', "relative include"),
    # platform headers outside the halves that may use them
    ("core", "#include <SDL2/SDL.h>", "SDL's header"),
    ("pictures", "#include <SDL.h>", "SDL's header"),
    ("core", "#include <winreg.h>", "Win32's header"),
    ("sound", "#include <windows.h>", "Win32's header"),
    ("mpegaudio", "#include <mmsystem.h>", "Win32's header"),
    ("core", "#include <X11/Xlib.h>", "X's header"),
    ("mpegaudio", "#include <unistd.h>", "POSIX's header"),
    ("platform/posix", "#include <windows.h>", "Win32's header"),
    ("sound/win32", "#include <fluidsynth.h>", "SDL's header"),
    ("tools/kaleidra/commands", "#include <windows.h>", "Win32's header"),
    ("tools/kaleidra/commands", "#include <SDL2/SDL.h>", "SDL's header"),
    ("tests/unit/core", "#include <windows.h>", "Win32's header"),
    ("fuzz", "#include <SDL.h>", "SDL's header"),
    ("saver/sdl", "#include <emscripten.h>", "Web's header"),
    ("pictures", "#include <emscripten/emscripten.h>", "Web's header"),
    ("saver/web", "#include <SDL.h>", "SDL's header"),
    # the system halves
    ("pictures", '#include "pictures/win32/GdiDib.h"', "a portable file includes the win32 half"),
    ("sound", '#include "sound/sdl/AudioMixer.h"', "a portable file includes the sdl half"),
    ("sound/win32", '#include "sound/sdl/AudioMixer.h"', "the win32 half includes the sdl half"),
    ("pictures", '#include "pictures/web/CanvasWindow.h"', "a portable file includes the web half"),
    ("saver/sdl", '#include "saver/web/PreviewSession.h"', "the sdl half includes the web half"),
]


@pytest.mark.parametrize("folder,line,expected", BREAKS, ids=[f"{f}:{l}" for f, l, _ in BREAKS])
def test_each_break_fails_the_check(tree, folder, line, expected):
    source = a_source_in(tree, folder)
    source.write_text(source.read_text() + line + "\n")
    code, output = run_check(tree)
    relative = source.relative_to(tree).as_posix()
    assert code == 1, output
    assert any(l.startswith(relative + ":") and expected in l for l in output.splitlines()), output


def test_a_folder_without_a_rule_fails_the_check(tree):
    (tree / "extras").mkdir()
    (tree / "extras" / "Extra.cpp").write_text('#include "core/Package.h"\n')
    code, output = run_check(tree)
    assert code == 1, output
    assert "extras/Extra.cpp: its folder has no layer rule" in output
