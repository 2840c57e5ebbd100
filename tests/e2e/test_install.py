"""The installer and the uninstaller under Wine. A saver built as NAME.exe installs itself
into the Windows directory (NAME.scr and ssunstl.exe), writes its uninstall entry and can
become the current screen saver; the entry's own command removes it again. The tests
answer the message boxes as a user would and look at the files, the registry and
"system.ini" of the test's prefix.

Until the settings dialog reads the package, the configuration modes (a double-click,
"/c") end before the installer runs, so these tests start installers in the saver's
modes, which run it as the saver window is made: unattended ones with "/s /unattended",
attended ones inside a preview host (a full-screen saver window closes, as it should, as
soon as the installer's first message box takes the focus away from it, and the boxes
after that would go with it)."""

import json
import subprocess
import time

import pytest

import harness

UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
DESKTOP = r"HKCU\Control Panel\Desktop"
WINDOWS = "C:\\windows"
UNINSTALLER = WINDOWS + "\\ssunstl.exe"
RETRY_MARKER = "/kaleidra-elevated-retry"
REG_SZ = 1
YES_NO = ["Yes", "No"]


def entry_key(name):
    return "HKLM\\" + UNINSTALL + "\\" + name


def settings_key(name):
    return "HKCU\\Software\\Kaleidra\\" + name


@pytest.fixture
def built_uninstaller(programs):
    return harness.Programs.require(programs.win32_build / "uninstaller" / "ssunstl.exe",
                                    "the built uninstaller")


@pytest.fixture
def make_installer(build_saver, media):
    """make_installer(name, title, readme=None, colour) -> path of NAME.exe, a saver with
    one picture of `colour`."""
    def make(name="Meadow", title="Green Meadow", readme=None, colour="#20C040"):
        picture = media.jpeg(f"{name}.jpg", 64, 48, colour)
        manifest = {"name": name, "title": title, "pictures": [picture.name],
                    "defaults": {"redraw_speed": 60, "resize": True, "use_effects": False}}
        if readme is not None:
            manifest["readme"] = media.text(f"{name}-readme.txt", readme).name
        return build_saver(manifest, out_name=f"{name}.exe")
    return make


# ------------------------------------------------------------------------------ helpers

def answer(driver, process, caption, text, press, buttons=YES_NO, timeout=15):
    """Waits for the process's next message box, checks it and presses `press`."""
    box = driver.message_box(press=press, process=process, timeout=timeout)
    assert (box["caption"], box["text"]) == (caption, text)
    assert [b["text"] for b in box["buttons"]] == buttons
    assert box["owner"] == 0
    return box


def no_message_box(driver, seconds=1.5):
    try:
        box = driver.message_box(timeout=seconds)
    except TimeoutError:
        return True
    raise AssertionError(f"unexpected message box: {box}")


def system_ini(wine):
    path = wine.windows_dir / "system.ini"
    return path.read_bytes() if path.exists() else None


def current_saver(wine):
    """SCRNSAVE.EXE of section [boot] in "system.ini", or None."""
    section = None
    for line in (system_ini(wine) or b"").decode("latin-1").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].lower()
        elif section == "boot" and "=" in line:
            key, value = line.split("=", 1)
            if key.strip().upper() == "SCRNSAVE.EXE":
                return value.strip()
    return None


def screen_saving(wine):
    values = wine.reg_query(DESKTOP) or {}
    return values.get("ScreenSaveActive", (None, None))[1]


def text_value(driver, root, key, name):
    """A registry value's stored text; asserts that it is REG_SZ with its terminating zero."""
    code, lines = driver.status("reg-value", "--root", root, "--key", key, "--name", name)
    assert code == 0, f"{root}\\{key} has no value {name}"
    value = lines[0]
    data = bytes.fromhex(value["hex"])
    assert value["type"] == REG_SZ, value
    assert data.endswith(b"\0") and b"\0" not in data[:-1], value
    return data[:-1].decode("latin-1")


def entry(driver, name):
    """The uninstall entry's three values, or None when there is no entry."""
    key = UNINSTALL + "\\" + name
    if driver.status("reg-value", "--root", "HKLM", "--key", key, "--name", "DisplayName")[0] != 0:
        return None
    return {value: text_value(driver, "HKLM", key, value)
            for value in ("DisplayName", "UninstallString", "SSFile")}


def expected_entry(name, title):
    return {"DisplayName": title, "UninstallString": f'{UNINSTALLER} "{name}"',
            "SSFile": f"{WINDOWS}\\{name}.scr"}


def start_attended(wine, installer):
    """Starts the installer as a preview inside a host window of the driver's; the host
    stays until the installer ends. wait() gives the driver's end; see ended_with()."""
    return wine.start(wine.programs.driver, "preview", "--wait", "60000", "--timeout", "5000",
                      "--", harness.windows_path(installer))


def install_unattended(wine, installer):
    process = wine.start(installer, "/s", "/unattended")
    assert process.wait(timeout=30) == 0


def installed(wine, name):
    return wine.windows_dir / f"{name}.scr"


def start_line(wine, line):
    """Starts a command line exactly as it stands (as the list of installed programs runs
    an UninstallString), through the driver; wait() on the answer gives the driver's end."""
    return wine.start(wine.programs.driver, "run-line", "--timeout", "20000", "--", line)


def ended_with(process, code=0):
    """The exit code of a program started by start_attended, start_line or run-limited."""
    assert process.wait(timeout=30) == 0, process.stderr
    report = [json.loads(line) for line in process.stdout.splitlines()
              if line.startswith('{"exit"')]
    assert report == [{"exit": code, "terminated": False}]


@pytest.fixture
def text_viewer(wine):
    """Text files open in Notepad, as on Windows (the prefix lacks the association)."""
    wine.run("reg", "add", r"HKCR\.txt", "/ve", "/d", "txtfile", "/f", check=True)


def viewers(driver):
    return processes_of(driver, "notepad.exe")


def windows_file(wine, path):
    """The prefix's file for a path on drive C."""
    assert path[:3].upper() == "C:\\", path
    return wine.prefix / "drive_c" / path[3:].replace("\\", "/")


def processes_of(driver, exe):
    """The running processes of the program file named `exe`."""
    return driver.status("processes", "--name", exe)[1]


def nothing_installed(wine, driver, name):
    assert not installed(wine, name).exists()
    assert not (wine.windows_dir / "ssunstl.exe").exists()
    assert entry(driver, name) is None


# ---------------------------------------------------------------------------- installer

@pytest.mark.parametrize("make_current", [False, True])
def test_attended_install(wine, driver, make_installer, built_uninstaller, make_current):
    installer = make_installer("Green Meadow", "Meadow Photographs")
    wine.reg_add(DESKTOP, "ScreenSaveActive", "0", "REG_SZ")
    ini_before = system_ini(wine)

    process = start_attended(wine, installer)
    caption = "Meadow Photographs install"
    answer(driver, process, caption, "Do you want to install Meadow Photographs ?", "Yes")
    answer(driver, process, caption,
           "Do you want to set Meadow Photographs as your default screen saver ?",
           "Yes" if make_current else "No")
    answer(driver, process, caption, "Installation completed.", "OK", buttons=["OK"])
    ended_with(process)

    scr = installed(wine, "Green Meadow")
    assert scr.read_bytes() == installer.read_bytes()
    assert (wine.windows_dir / "ssunstl.exe").read_bytes() == built_uninstaller.read_bytes()
    assert entry(driver, "Green Meadow") == expected_entry("Green Meadow", "Meadow Photographs")
    if make_current:
        short = driver.call("short-path", f"{WINDOWS}\\Green Meadow.scr")[0]["short"]
        assert " " not in short
        assert current_saver(wine) == short
        assert screen_saving(wine) == "1"
    else:
        assert system_ini(wine) == ini_before
        assert screen_saving(wine) == "0"


@pytest.mark.parametrize("args", [("/s",), ("/s", "/UNATTENDED"), ("/s", "/Unattended")])
def test_answering_no_installs_nothing(wine, driver, make_installer, args):
    installer = make_installer()
    ini_before = system_ini(wine)
    process = wine.start(installer, *args)
    # Only "/unattended" in lower case is the switch: the others ask.
    answer(driver, process, "Green Meadow install", "Do you want to install Green Meadow ?", "No")
    assert process.wait() == 0
    nothing_installed(wine, driver, "Meadow")
    assert system_ini(wine) == ini_before


def test_unattended_install_asks_nothing_and_makes_the_saver_current(wine, driver, make_installer,
                                                                      built_uninstaller, text_viewer):
    installer = make_installer(readme="Read me first.\n")
    wine.reg_add(DESKTOP, "ScreenSaveActive", "0", "REG_SZ")
    process = wine.start(installer, "/s", "/unattended")
    # A box would keep it waiting; the readme would keep it five seconds.
    assert process.wait(timeout=15) == 0
    assert viewers(driver) == []

    assert installed(wine, "Meadow").read_bytes() == installer.read_bytes()
    assert (wine.windows_dir / "ssunstl.exe").read_bytes() == built_uninstaller.read_bytes()
    assert entry(driver, "Meadow") == expected_entry("Meadow", "Green Meadow")
    assert current_saver(wine) == driver.call("short-path", f"{WINDOWS}\\Meadow.scr")[0]["short"]
    assert screen_saving(wine) == "1"


@pytest.mark.parametrize("readme", [None, "The meadow in June.\nAnd in July.\n"])
def test_the_readme_shows_for_five_seconds_only_when_there_is_one(wine, driver, make_installer,
                                                                  text_viewer, readme):
    installer = make_installer(readme=readme)
    process = start_attended(wine, installer)
    answer(driver, process, "Green Meadow install", "Do you want to install Green Meadow ?", "Yes")
    pressed = time.monotonic()
    if readme is not None:
        deadline = pressed + 4
        while not (opened := viewers(driver)):
            assert time.monotonic() < deadline, "no viewer opened the readme"
            time.sleep(0.1)
        shown = opened[0]["command_line"].split('"')[-2]
        assert shown.endswith("\\Meadow readme.txt")
        # Written in text mode: each line feed as CR LF.
        assert windows_file(wine, shown).read_bytes() == readme.replace("\n", "\r\n").encode()
    box = driver.message_box(process=process, timeout=15)
    waited = time.monotonic() - pressed
    assert box["text"] == "Do you want to set Green Meadow as your default screen saver ?"
    if readme is None:
        assert waited < 4, f"the installer waited {waited:.1f} s without a readme"
        assert viewers(driver) == []
    else:
        assert waited >= 4.5, f"the installer went on after {waited:.1f} s"
        assert not windows_file(wine, shown).exists()
    driver.press(box["hwnd"], text="No")
    answer(driver, process, "Green Meadow install", "Installation completed.", "OK", buttons=["OK"])
    ended_with(process)


def test_a_second_saver_adds_an_entry_and_the_same_saver_rewrites_its_own(
        wine, driver, make_installer, built_uninstaller):
    meadow = make_installer("Meadow", "Green Meadow")
    harbour = make_installer("Harbour", "Old Harbour", colour="#2040C0")
    install_unattended(wine, meadow)
    # Something else in ssunstl.exe's place: the next installation writes it anew.
    (wine.windows_dir / "ssunstl.exe").write_bytes(b"stale")
    install_unattended(wine, harbour)

    assert (wine.windows_dir / "ssunstl.exe").read_bytes() == built_uninstaller.read_bytes()
    assert entry(driver, "Meadow") == expected_entry("Meadow", "Green Meadow")
    assert entry(driver, "Harbour") == expected_entry("Harbour", "Old Harbour")
    assert installed(wine, "Meadow").read_bytes() == meadow.read_bytes()
    assert installed(wine, "Harbour").read_bytes() == harbour.read_bytes()

    # The same saver again: its file and its entry (its own: SSFile names its file, in
    # any letter case) are written over.
    installed(wine, "Meadow").write_bytes(b"an older version")
    wine.reg_add(entry_key("Meadow"), "DisplayName", "Old title", "REG_SZ")
    wine.reg_add(entry_key("Meadow"), "UninstallString", "C:\\OLD\\ssunstl.exe \"Meadow\"", "REG_SZ")
    wine.reg_add(entry_key("Meadow"), "SSFile", "C:\\WINDOWS\\MEADOW.SCR", "REG_SZ")
    install_unattended(wine, meadow)
    assert installed(wine, "Meadow").read_bytes() == meadow.read_bytes()
    assert entry(driver, "Meadow") == expected_entry("Meadow", "Green Meadow")
    assert entry(driver, "Harbour") == expected_entry("Harbour", "Old Harbour")


def test_the_installed_saver_runs(wine, driver, make_installer):
    install_unattended(wine, make_installer(colour="#20C040"))
    saver = wine.start(installed(wine, "Meadow"), "/s")
    window = driver.wait_window(cls="WindowsScreenSaverClass", title="Screen Saver", timeout=15)
    assert window is not None
    deadline = time.monotonic() + 10
    while True:
        red, green, blue = driver.screenshot().pixel(512, 384)
        if abs(red - 0x20) < 24 and abs(green - 0xC0) < 24 and abs(blue - 0x40) < 24:
            break
        assert time.monotonic() < deadline, f"the first picture did not show: {(red, green, blue)}"
        time.sleep(0.2)
    saver.kill()


def test_the_current_saver_is_the_long_path_when_there_is_no_short_one(wine, driver,
                                                                       make_installer):
    """GetShortPathNameA fails for a file that is gone; what reaches "system.ini" is then
    the long path, never an empty or stale text."""
    installer = make_installer("Green Meadow", "Meadow Photographs")
    process = start_attended(wine, installer)
    caption = "Meadow Photographs install"
    answer(driver, process, caption, "Do you want to install Meadow Photographs ?", "Yes")
    box = driver.message_box(process=process, timeout=15)
    assert box["text"] == "Do you want to set Meadow Photographs as your default screen saver ?"
    installed(wine, "Green Meadow").unlink()
    driver.press(box["hwnd"], text="Yes")
    answer(driver, process, caption, "Installation completed.", "OK", buttons=["OK"])
    ended_with(process)
    assert current_saver(wine) == f"{WINDOWS}\\Green Meadow.scr"


# ------------------------------------------------------- a Windows directory not writable

@pytest.fixture
def read_only_windows(wine):
    """The prefix's Windows directory made unwritable: the tests run as root, who writes
    into any directory whatever its mode, so the directory is made immutable."""
    directory = wine.windows_dir
    done = subprocess.run(["chattr", "+i", str(directory)], capture_output=True, text=True)
    if done.returncode != 0:
        raise harness.HarnessError(f"cannot make {directory} read-only: {done.stderr}")
    try:
        probe = directory / "kaleidra-write-probe"
        try:
            probe.write_bytes(b"")
        except OSError:
            pass
        else:
            probe.unlink()
            raise harness.HarnessError(f"{directory} is still writable after chattr +i")
        yield directory
    finally:
        subprocess.run(["chattr", "-i", str(directory)], check=True)


def test_not_elevated_the_refused_copy_is_retried_once_elevated(wine, driver, make_installer,
                                                                read_only_windows):
    installer = make_installer()
    ini_before = system_ini(wine)
    wine.reg_add(DESKTOP, "ScreenSaveActive", "0", "REG_SZ")
    # Started with the limited token, as a user under UAC starts it.
    first = wine.start(wine.programs.driver, "run-limited", "--timeout", "20000", "--",
                       harness.windows_path(installer), "/s", "/unattended")
    box = answer(driver, first, "Green Meadow install", "Copy error!", None, buttons=["OK"],
                 timeout=20)
    # The box is the second process's: started by the first with the marker behind the
    # same arguments. (Wine's "runas" gives no elevation, so its copy is refused too.)
    ended_with(first)
    first_pid = json.loads(first.stdout.splitlines()[0])["pid"]
    second = driver.call("processes", "--pid", str(box["pid"]))[0]
    assert second["pid"] != first_pid
    assert second["parent"] == first_pid
    assert second["command_line"].endswith(f" /s /unattended {RETRY_MARKER}")
    assert second["exe"] == "Meadow.exe"

    driver.press(box["hwnd"], text="OK")
    deadline = time.monotonic() + 10
    while processes_of(driver, "Meadow.exe"):
        assert time.monotonic() < deadline, "the second installer did not end"
        time.sleep(0.2)
    # Once only: no third start, no other box.
    assert no_message_box(driver)
    nothing_installed(wine, driver, "Meadow")
    assert system_ini(wine) == ini_before
    assert screen_saving(wine) == "0"


def test_elevated_the_refused_copy_is_a_copy_error_at_once(wine, driver, make_installer,
                                                           read_only_windows):
    installer = make_installer()
    process = wine.start(installer, "/s", "/unattended")
    box = answer(driver, process, "Green Meadow install", "Copy error!", None, buttons=["OK"])
    # The box is the one process's own: nothing was started again.
    [only] = processes_of(driver, "Meadow.exe")
    assert only["pid"] == box["pid"]
    assert RETRY_MARKER not in only["command_line"]
    driver.press(box["hwnd"], text="OK")
    assert process.wait() == 0
    assert no_message_box(driver)
    nothing_installed(wine, driver, "Meadow")


# -------------------------------------------------------------------------- uninstaller

@pytest.fixture
def two_savers(wine, driver, make_installer):
    """Two installed savers, one with blanks in its name, each with stored settings."""
    install_unattended(wine, make_installer("Green Meadow", "Meadow Photographs"))
    install_unattended(wine, make_installer("Harbour", "Old Harbour", colour="#2040C0"))
    for name in ("Green Meadow", "Harbour"):
        wine.reg_add(settings_key(name), "RedrawSpeed", 7)
    wine.reg_add(DESKTOP, "ScreenSaveActive", "0", "REG_SZ")
    return {name: entry(driver, name)["UninstallString"] for name in ("Green Meadow", "Harbour")}


def removed(wine, driver, name):
    return (not installed(wine, name).exists() and entry(driver, name) is None
            and wine.reg_query(settings_key(name)) is None)


def kept(wine, driver, name, title):
    return (installed(wine, name).exists() and entry(driver, name) == expected_entry(name, title)
            and wine.reg_query(settings_key(name)) == {"RedrawSpeed": ("REG_DWORD", 7)})


@pytest.mark.parametrize("press", ["Yes", "No"])
def test_the_entry_command_asks_then_removes_that_saver(wine, driver, two_savers, press):
    ini_before = system_ini(wine)
    process = start_line(wine, two_savers["Green Meadow"])
    answer(driver, process, "Meadow Photographs uninstall",
           "Are you sure you want to uninstall Meadow Photographs ?", press)
    ended_with(process)
    if press == "Yes":
        assert removed(wine, driver, "Green Meadow")
    else:
        assert kept(wine, driver, "Green Meadow", "Meadow Photographs")
    # Screen saving stays off, as the user had it.
    assert screen_saving(wine) == "0"
    # Never touched: the uninstaller itself, "system.ini" (Harbour, installed last, is the
    # current saver) and the other saver.
    assert (wine.windows_dir / "ssunstl.exe").exists()
    assert system_ini(wine) == ini_before
    assert kept(wine, driver, "Harbour", "Old Harbour")


def test_unattended_removal_asks_nothing_and_the_other_saver_still_uninstalls(wine, driver,
                                                                             two_savers):
    ended_with(start_line(wine, two_savers["Green Meadow"] + " /unattended"))
    assert removed(wine, driver, "Green Meadow")
    assert screen_saving(wine) == "0"
    assert kept(wine, driver, "Harbour", "Old Harbour")

    # A second run for the same saver finds no entry.
    process = start_line(wine, two_savers["Green Meadow"] + " /unattended")
    answer(driver, process, "Error", "Registry entry not found!", "OK", buttons=["OK"])
    ended_with(process)

    # The other saver's uninstaller still works. Harbour is the current saver: it is
    # cleared, and screen saving stays as it was.
    assert current_saver(wine) == driver.call("short-path", f"{WINDOWS}\\Harbour.scr")[0]["short"]
    ended_with(start_line(wine, two_savers["Harbour"] + " /unattended"))
    assert removed(wine, driver, "Harbour")
    assert (wine.windows_dir / "ssunstl.exe").exists()
    assert current_saver(wine) is None
    assert screen_saving(wine) == "0"


LONGEST_NAME = "H" * 127


@pytest.mark.parametrize("arguments, message", [
    ("", "No args."),
    (" Harbour", "No args."),
    (' "Harbo', "Registry entry not found!"),
    # Longer than any saver's name: refused, never cut to the 127 characters of another's.
    (f' "{LONGEST_NAME}x" /unattended', "Registry entry not found!"),
])
def test_the_uninstaller_refuses_what_names_no_saver(wine, driver, two_savers, arguments, message):
    wine.reg_add(entry_key(LONGEST_NAME), "SSFile", f"{WINDOWS}\\Harbour.scr", "REG_SZ")
    process = start_line(wine, UNINSTALLER + arguments)
    answer(driver, process, "Error", message, "OK", buttons=["OK"])
    ended_with(process)
    assert kept(wine, driver, "Green Meadow", "Meadow Photographs")
    assert kept(wine, driver, "Harbour", "Old Harbour")
    assert wine.reg_query(entry_key(LONGEST_NAME)) is not None


# ---------------------------------------------------------- the configuration modes

@pytest.mark.parametrize("args", [(), ("/c", "/unattended")])
def test_configuration_modes_install(wine, driver, make_installer, args):
    installer = make_installer()
    process = wine.start(installer, *args)
    if not args:
        answer(driver, process, "Green Meadow install", "Do you want to install Green Meadow ?",
               "No")
        assert process.wait() == 0
    else:
        assert process.wait(timeout=15) == 0
        assert entry(driver, "Meadow") == expected_entry("Meadow", "Green Meadow")


# ------------------------------------------------------- names and entries not ours

def uninstall_keys(wine):
    """`reg query` of the uninstall key: its values and subkeys, as text."""
    return wine.run("reg", "query", "HKLM\\" + UNINSTALL, check=True).stdout


# Names that a tampered package holds (the builder refuses them): each is a copy error,
# and nothing is written anywhere.
TAMPERED_NAMES = {
    "out of the Windows directory": b"..\\Escaped",
    "a device": b"CON",
    "a device with an extension": b"nul.txt",
    "a tab": b"Tab\tName",
    "a trailing dot": b"Meadow.",
}


@pytest.mark.parametrize("case", TAMPERED_NAMES)
def test_a_tampered_name_is_a_copy_error_and_writes_nothing(wine, driver, make_installer, case):
    installer = make_installer("Meadow-with-room-for-a-longer-name")
    harness.replace_text_payload(installer, harness.KIND_NAME, TAMPERED_NAMES[case])
    keys_before, ini_before = uninstall_keys(wine), system_ini(wine)
    windows_before = sorted(p.name for p in wine.windows_dir.iterdir())
    drive_before = sorted(p.name for p in wine.windows_dir.parent.iterdir())
    process = wine.start(installer, "/s", "/unattended")
    answer(driver, process, "Green Meadow install", "Copy error!", "OK", buttons=["OK"])
    assert process.wait() == 0
    assert sorted(p.name for p in wine.windows_dir.iterdir()) == windows_before
    assert sorted(p.name for p in wine.windows_dir.parent.iterdir()) == drive_before
    assert uninstall_keys(wine) == keys_before
    assert system_ini(wine) == ini_before


OTHER_PROGRAM = {"DisplayName": "Meadow Planner 3", "UninstallString": "C:\\Program Files\\Planner\\unins000.exe"}


@pytest.mark.parametrize("ss_file", [None, "C:\\elsewhere.scr", WINDOWS + "\\Harbour.scr",
                                     WINDOWS + "\\system32\\Meadow.scr"])
def test_another_programs_entry_of_the_same_name_is_never_taken_over(wine, driver, make_installer, ss_file):
    values = dict(OTHER_PROGRAM, **({} if ss_file is None else {"SSFile": ss_file}))
    for name, data in values.items():
        wine.reg_add(entry_key("Meadow"), name, data, "REG_SZ")
    installer = make_installer()
    process = wine.start(installer, "/s", "/unattended")
    answer(driver, process, "Green Meadow install",
           'The uninstall entry "Meadow" belongs to another program.\nGreen Meadow was not installed.',
           "OK", buttons=["OK"])
    assert process.wait() == 0
    assert wine.reg_query(entry_key("Meadow")) == {n: ("REG_SZ", d) for n, d in values.items()}
    assert not installed(wine, "Meadow").exists()
    assert not (wine.windows_dir / "ssunstl.exe").exists()


def test_the_uninstaller_removes_only_entries_and_files_of_ours(wine, driver, two_savers):
    # Another program's entry, and a file of the user's that its SSFile names.
    precious = wine.windows_dir.parent / "precious.txt"
    precious.write_bytes(b"keep me")
    for name, data in dict(OTHER_PROGRAM, SSFile="C:\\precious.txt").items():
        wine.reg_add(entry_key("Planner"), name, data, "REG_SZ")
    process = start_line(wine, UNINSTALLER + ' "Planner" /unattended')
    answer(driver, process, "Error", "The uninstall entry Planner is not a screen saver's: nothing was removed.",
           "OK", buttons=["OK"])
    ended_with(process)
    assert precious.read_bytes() == b"keep me"
    assert wine.reg_query(entry_key("Planner"))["SSFile"] == ("REG_SZ", "C:\\precious.txt")

    # A name no installer writes, pointed at a file outside the Windows directory.
    escaped = wine.windows_dir.parent / "Escaped.scr"
    escaped.write_bytes(b"not a saver")
    wine.reg_add(entry_key("..\\Escaped"), "SSFile", f"{WINDOWS}\\..\\Escaped.scr", "REG_SZ")
    process = start_line(wine, UNINSTALLER + ' "..\\Escaped" /unattended')
    answer(driver, process, "Error", "Registry entry not found!", "OK", buttons=["OK"])
    ended_with(process)
    assert escaped.read_bytes() == b"not a saver"
    assert wine.reg_query(entry_key("..\\Escaped")) is not None
    assert kept(wine, driver, "Green Meadow", "Meadow Photographs")
    assert kept(wine, driver, "Harbour", "Old Harbour")


def test_uninstaller_manifest(programs):
    """asInvoker, so that Windows neither virtualises its writes nor guesses that it is an
    installer, and DPI-aware, as the player."""
    import test_resources
    manifest = test_resources.ElementTree.fromstring(test_resources.one(
        test_resources.resources(programs.win32_build / "uninstaller" / "ssunstl.exe"),
        test_resources.RT_MANIFEST, 1))
    found = {e.tag.split("}")[-1]: e for e in manifest.iter()}
    assert found["requestedExecutionLevel"].get("level") == "asInvoker"
    assert found["dpiAware"].text == "true"
    systems = {e.get("Id").lower() for e in manifest.iter() if e.tag.endswith("supportedOS")}
    assert {test_resources.WINDOWS_7, test_resources.WINDOWS_10} <= systems


# ------------------------------------------------- uninstalling a saver that runs

SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"


def start_installed_preview(wine, driver, name):
    """The installed saver running as a preview in a host window of the driver's; its
    file is in use until the host closes."""
    host = wine.start(wine.programs.driver, "preview", "--wait", "60000", "--timeout", "5000",
                      "--", harness.windows_path(installed(wine, name)))
    deadline = time.monotonic() + 15
    while not processes_of(driver, f"{name}.scr"):
        assert time.monotonic() < deadline, "the installed saver did not start"
        time.sleep(0.2)
    return host


def test_a_running_saver_is_deleted_at_the_next_start(wine, driver, make_installer):
    install_unattended(wine, make_installer())
    wine.reg_add(settings_key("Meadow"), "RedrawSpeed", 7)
    host = start_installed_preview(wine, driver, "Meadow")
    process = start_line(wine, entry(driver, "Meadow")["UninstallString"] + " /unattended")
    answer(driver, process, "Green Meadow uninstall",
           "Green Meadow cannot be deleted now (the screen saver may be running): its file "
           f"{WINDOWS}\\Meadow.scr will be deleted when Windows starts next.",
           "OK", buttons=["OK"])
    ended_with(process)
    # Windows' list of deletions at its next start names the file.
    pending = wine.reg_query(SESSION_MANAGER)["PendingFileRenameOperations"]
    assert pending[0] == "REG_MULTI_SZ" and f"{WINDOWS}\\Meadow.scr" in pending[1]
    assert entry(driver, "Meadow") is None and wine.reg_query(settings_key("Meadow")) is None
    assert current_saver(wine) is None
    host.kill()


def test_a_running_saver_that_cannot_be_deleted_keeps_everything(wine, driver, make_installer):
    install_unattended(wine, make_installer())
    wine.reg_add(settings_key("Meadow"), "RedrawSpeed", 7)
    ini_before = system_ini(wine)
    # A list of deletions that Windows cannot add to: MoveFileEx refuses too.
    wine.reg_add(SESSION_MANAGER, "PendingFileRenameOperations", 7)
    host = start_installed_preview(wine, driver, "Meadow")
    process = start_line(wine, entry(driver, "Meadow")["UninstallString"])
    answer(driver, process, "Green Meadow uninstall", "Are you sure you want to uninstall Green Meadow ?", "Yes")
    answer(driver, process, "Green Meadow uninstall",
           "Green Meadow cannot be removed now: its file is in use or cannot be deleted.\n"
           "Close the screen saver and try again.", "OK", buttons=["OK"])
    ended_with(process)
    assert kept(wine, driver, "Meadow", "Green Meadow")
    assert system_ini(wine) == ini_before
    host.kill()

    # Closed, it uninstalls.
    deadline = time.monotonic() + 10
    while processes_of(driver, "Meadow.scr"):
        assert time.monotonic() < deadline, "the saver did not end"
        time.sleep(0.2)
    ended_with(start_line(wine, entry(driver, "Meadow")["UninstallString"] + " /unattended"))
    assert removed(wine, driver, "Meadow")


# ------------------------------------------------------ the uninstaller's elevated retry

def test_not_elevated_the_refused_removal_is_retried_once_elevated(wine, driver, two_savers,
                                                                  read_only_windows):
    # Started with the limited token, as the list of installed programs starts it for a
    # user under UAC; the Windows directory refuses the deletion.
    line = two_savers["Green Meadow"]
    first = wine.start(wine.programs.driver, "run-limited", "--timeout", "20000", "--",
                       UNINSTALLER, "Green Meadow")
    answer(driver, first, "Meadow Photographs uninstall",
           "Are you sure you want to uninstall Meadow Photographs ?", "Yes")
    # The second process's box: started by the first with the marker behind the same
    # arguments, and not asking again. (Wine's "runas" gives no elevation, so its deletion
    # is refused too, and the file is left for the next start.)
    box = driver.message_box(process=first, timeout=20)
    ended_with(first)
    first_pid = json.loads(first.stdout.splitlines()[0])["pid"]
    second = driver.call("processes", "--pid", str(box["pid"]))[0]
    assert second["pid"] != first_pid and second["parent"] == first_pid
    assert second["command_line"].endswith(f'"Green Meadow" {RETRY_MARKER}')
    assert box["text"] == ("Meadow Photographs cannot be deleted now (the screen saver may be running): "
                           "its file C:\\windows\\Green Meadow.scr will be deleted when Windows starts next.")
    driver.press(box["hwnd"], text="OK")
    deadline = time.monotonic() + 10
    while processes_of(driver, "ssunstl.exe"):
        assert time.monotonic() < deadline, "the second uninstaller did not end"
        time.sleep(0.2)
    # Once only: no third start, no other box.
    assert no_message_box(driver)
    assert entry(driver, "Green Meadow") is None
    assert kept(wine, driver, "Harbour", "Old Harbour")
    assert line  # the entry's own command named the same program


def test_elevated_the_refused_removal_is_not_retried(wine, driver, two_savers, read_only_windows):
    process = start_line(wine, two_savers["Green Meadow"] + " /unattended")
    box = driver.message_box(process=process, timeout=20)
    [only] = processes_of(driver, "ssunstl.exe")
    assert only["pid"] == box["pid"] and RETRY_MARKER not in only["command_line"]
    driver.press(box["hwnd"], text="OK")
    ended_with(process)
    assert no_message_box(driver)


# ------------------------------------------------------------ a read-only system.ini

def test_a_system_ini_that_cannot_be_written_is_reported(wine, driver, make_installer):
    ini = wine.windows_dir / "system.ini"
    if not ini.exists():
        ini.write_bytes(b"[boot]\r\n")
    ini_before = ini.read_bytes()
    wine.reg_add(DESKTOP, "ScreenSaveActive", "0", "REG_SZ")
    subprocess.run(["chattr", "+i", str(ini)], check=True)
    try:
        process = start_attended(wine, make_installer())
        caption = "Green Meadow install"
        answer(driver, process, caption, "Do you want to install Green Meadow ?", "Yes")
        answer(driver, process, caption, "Do you want to set Green Meadow as your default screen saver ?", "Yes")
        answer(driver, process, caption, "Green Meadow is installed, but it could not be made your default "
               "screen saver: system.ini cannot be written.", "OK", buttons=["OK"])
        ended_with(process)
        assert no_message_box(driver)
    finally:
        subprocess.run(["chattr", "-i", str(ini)], check=True)
    assert ini.read_bytes() == ini_before
    assert screen_saving(wine) == "0"
    assert entry(driver, "Meadow") == expected_entry("Meadow", "Green Meadow")
