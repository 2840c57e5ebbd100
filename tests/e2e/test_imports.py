"""The Win32 programs need no DLL but the system's own: the runtime libraries (C++,
GCC, threads, libjpeg) are linked in statically."""

import re
import subprocess

import pytest

import harness

# DLLs that every Windows installation has.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "winmm.dll",
    "imm32.dll", "msvcrt.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll",
    "shlwapi.dll", "version.dll", "ws2_32.dll", "ntdll.dll",
}

PROGRAMS = {
    "player": lambda p: p.player,
    "driver": lambda p: p.driver,
    "uninstaller": lambda p: p.win32_build / "uninstaller" / "ssunstl.exe",
}


def imported_dlls(path):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(path)], capture_output=True,
                          text=True, timeout=60, check=True).stdout
    return [m.group(1) for m in re.finditer(r"DLL Name:\s*(\S+)", dump)]


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_imports_only_system_dlls(programs, name):
    path = harness.Programs.require(PROGRAMS[name](programs), name)
    dlls = imported_dlls(path)
    assert "kernel32.dll" in [d.lower() for d in dlls]  # the dump was read at all
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    assert foreign == [], f"{path} imports {foreign}"
