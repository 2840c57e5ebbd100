"""The saver window under Wine: the full-screen window and its single instance, the input
that closes it and the input that does not, the preview inside a parent window, and the
exit codes of the command-line modes."""

import threading
import time
from pathlib import Path

import pytest

import harness

SAVER_CLASS = "WindowsScreenSaverClass"
FULL_SCREEN_TITLE = "Screen Saver"

WS_POPUP = 0x80000000
WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000
WS_CLIPCHILDREN = 0x02000000
WS_EX_TOPMOST = 0x00000008

WM_ACTIVATEAPP = 0x001C
WM_POWER = 0x0048
WM_KEYDOWN = 0x0100
WM_SYSKEYDOWN = 0x0104
WM_MOUSEMOVE = 0x0200
WM_LBUTTONDOWN = 0x0201
WM_RBUTTONDOWN = 0x0204
WM_MBUTTONDOWN = 0x0207
WM_POWERBROADCAST = 0x0218
PWR_CRITICALRESUME = 3


@pytest.fixture
def saver(build_saver, media):
    """A saver with a picture and a MIDI piece; a long picture interval so that the only
    picture step is the first paint's."""
    media.jpeg("blue.jpg", 320, 240, "#2050C0")
    media.midi("piece.mid")
    return build_saver({"name": "SaverTest", "title": "Saver test", "pictures": ["blue.jpg"],
                        "music": ["piece.mid"],
                        "defaults": {"redraw_speed": 60, "sound_pause": 5}},
                       out_name="SaverTest.scr")


def start_full_screen(wine, driver, saver):
    process = wine.start(saver, "/s")
    window = driver.wait_window(cls=SAVER_CLASS, title=FULL_SCREEN_TITLE, timeout=15)
    assert window is not None, "no full-screen saver window appeared"
    return process, window


def temporary_files(wine):
    """The "SS" temporary files anywhere on the prefix's drive C."""
    return sorted(str(p) for p in (wine.prefix / "drive_c").rglob("SS*.tmp"))


def test_full_screen_window_and_a_second_start(wine, driver, saver):
    process, window = start_full_screen(wine, driver, saver)
    assert window["class"] == SAVER_CLASS
    assert window["title"] == FULL_SCREEN_TITLE
    assert window["rect"] == [0, 0, 1024, 768]
    # A bare topmost popup: no caption, frame or other bits beside these.
    assert window["style"] == WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
    assert window["exstyle"] == WS_EX_TOPMOST
    assert driver.windows(visible=True)[0]["hwnd"] == window["hwnd"]

    # A second full-screen start finds the first, brings it to the front and ends with 0.
    began = time.monotonic()
    assert wine.exit_code(saver, "/s", timeout=10) == 0
    assert time.monotonic() - began < 8
    assert process.running()
    savers = driver.windows(visible=True, cls=SAVER_CLASS)
    assert [w["hwnd"] for w in savers] == [window["hwnd"]]
    assert driver.windows(visible=True)[0]["hwnd"] == window["hwnd"]

    driver.keys("SPACE")
    assert process.wait(timeout=10) == 0


@pytest.mark.parametrize("dx, dy", [(4, 0), (-2, 2), (0, -4), (1, 3)])
def test_a_mouse_move_of_four_pixels_keeps_the_saver(wine, driver, saver, dx, dy):
    process, _ = start_full_screen(wine, driver, saver)
    time.sleep(0.5)
    moved = driver.move_mouse(dx, dy, step=6)
    assert (moved["x"] - moved["from_x"], moved["y"] - moved["from_y"]) == (dx, dy)
    time.sleep(1.0)
    assert process.running(), "a move of |dx| + |dy| = 4 closed the saver"
    driver.keys("ESC")
    assert process.wait(timeout=10) == 0


@pytest.mark.parametrize("dx, dy", [(5, 0), (-3, 2), (0, -5)])
def test_a_mouse_move_of_five_pixels_closes_the_saver(wine, driver, saver, dx, dy):
    process, _ = start_full_screen(wine, driver, saver)
    time.sleep(0.5)
    moved = driver.move_mouse(dx, dy, step=6)
    assert (moved["x"] - moved["from_x"], moved["y"] - moved["from_y"]) == (dx, dy)
    assert process.wait(timeout=10) == 0
    assert driver.wait_window(cls=SAVER_CLASS, gone=True, timeout=5)


def test_a_key_closes_the_saver_and_no_temporary_file_is_left(wine, driver, saver):
    before = temporary_files(wine)
    process, _ = start_full_screen(wine, driver, saver)
    # The first paint's picture step and at least one music poll have run by now.
    time.sleep(1.5)
    assert process.running()
    driver.keys("A")
    assert process.wait(timeout=10) == 0
    assert driver.wait_window(cls=SAVER_CLASS, gone=True, timeout=5)
    assert temporary_files(wine) == before


@pytest.mark.parametrize("message, wparam", [
    (WM_SYSKEYDOWN, 0x12), (WM_MBUTTONDOWN, 0x10), (WM_POWERBROADCAST, 0),
    (WM_ACTIVATEAPP, 0), (WM_POWER, PWR_CRITICALRESUME)],
    ids=["system key", "middle button", "power broadcast", "deactivated", "critical resume"])
def test_the_other_messages_that_close_the_saver(wine, driver, saver, message, wparam):
    process, window = start_full_screen(wine, driver, saver)
    time.sleep(0.5)
    # Messages that must not close it go first: activation and another power code.
    driver.post(window["hwnd"], WM_ACTIVATEAPP, 1, 0)
    driver.post(window["hwnd"], WM_POWER, 1, 0)
    time.sleep(0.5)
    assert process.running(), "an activation or a plain power message closed the saver"
    driver.post(window["hwnd"], message, wparam, 0)
    assert process.wait(timeout=10) == 0


@pytest.mark.parametrize("button", ["left", "right"])
def test_a_mouse_button_closes_the_saver(wine, driver, saver, button):
    process, _ = start_full_screen(wine, driver, saver)
    time.sleep(0.5)
    driver.click(button)
    assert process.wait(timeout=10) == 0


def test_preview_inside_a_parent_ignores_input_and_ends_with_its_parent(wine, driver, saver):
    outcome = {}

    def host():
        outcome["report"], outcome["end"] = driver.preview(saver, width=152, height=112,
                                                           wait=3.0, timeout=10)

    hosting = threading.Thread(target=host)
    hosting.start()
    try:
        parent = driver.wait_window(title="Kaleidra preview host", timeout=10)
        assert parent is not None
        child = None
        deadline = time.monotonic() + 10
        while child is None and time.monotonic() < deadline:
            controls = driver.dialog(hwnd=parent["hwnd"])["controls"]
            child = next((c for c in controls if c["class"] == SAVER_CLASS), None)
            if child is None:
                time.sleep(0.1)
        assert child is not None, "no preview child appeared"
        # Everything that closes the full-screen saver, straight to the preview.
        far = (140 << 16) | 150
        for message, wparam, lparam in [(WM_MOUSEMOVE, 0, 0), (WM_MOUSEMOVE, 0, far),
                                        (WM_KEYDOWN, 0x41, 0), (WM_SYSKEYDOWN, 0x12, 0),
                                        (WM_LBUTTONDOWN, 1, far), (WM_RBUTTONDOWN, 2, 0),
                                        (WM_ACTIVATEAPP, 0, 0)]:
            driver.post(child["hwnd"], message, wparam, lparam)
    finally:
        hosting.join(timeout=60)
    assert not hosting.is_alive()

    report, end = outcome["report"], outcome["end"]
    assert report["running"], "the preview ended before its parent was closed"
    children = report["children"]
    assert len(children) == 1
    preview = children[0]
    assert preview["class"] == SAVER_CLASS
    assert preview["title"] == "Preview"
    assert preview["style"] == WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN
    assert preview["client_rect"] == [0, 0, 152, 112]
    assert preview["parent"] == report["parent"]
    assert preview["pid"] == report["pid"]
    # Closing the parent ends the preview process with the message loop's 0.
    assert end == {"exit": 0, "terminated": False}


@pytest.fixture
def windows98_password(wine, programs):
    """Makes the saver "SaverTest.scr" run as on Windows 98 with a saver password: Wine
    reports that version to it, the user's desktop settings ask for the password, and a
    stand-in PASSWORD.CPL that accepts every close lies beside the saver. Answers a
    function that reads how many times the password was checked."""
    library = harness.Programs.require(
        programs.win32_build / "tests" / "e2e" / "password_cpl" / "PASSWORD.CPL",
        "the stand-in PASSWORD.CPL")
    wine.reg_add(r"HKCU\Software\Wine\AppDefaults\SaverTest.scr", "Version", "win98",
                 kind="REG_SZ")
    wine.reg_add(r"HKCU\Control Panel\Desktop", "ScreenSaveUsePassword", 1)

    def install_beside(saver):
        copy = Path(saver).parent / "PASSWORD.CPL"
        copy.write_bytes(library.read_bytes())
        log = copy.parent / "verify.log"
        return lambda: log.read_text().count("verify") if log.exists() else 0
    return install_beside


def system_hears_a_saver_run(driver):
    return driver.call("saver-running")[0]["running"]


def ended_by_wine_during_crash(process, code):
    # While the crashed thread takes the process down, Wine's own client code in another
    # thread can find its connection to the wine server closed; it then says "wine client
    # error" and ends the process with 1 instead of the crash's code. The crash happened
    # (Wine said so before starting the debugger), so the process still ended by it.
    return (code == 1 and "Unhandled page fault" in process.stderr
            and "wine client error" in process.stderr)


@pytest.mark.parametrize("ending", ["closed by a key", "damaged package", "crash"])
def test_with_a_windows_98_password_the_system_hears_the_saver_end(
        wine, driver, saver, windows98_password, ending):
    # While the system hears that a saver runs, Ctrl+Alt+Del and Alt+Tab are off: every
    # way the saver's process ends gives them back.
    checks = windows98_password(saver)
    if ending == "damaged package":
        harness.damage_payload(saver, index=1)
        process = wine.start(saver, "/s")
        box = driver.message_box(process=process)
        assert box["text"] == "Corrupted scr file (OPC)!"
        driver.press(box["hwnd"], text="OK")
    else:
        process, window = start_full_screen(wine, driver, saver)
        time.sleep(0.5)
        assert system_hears_a_saver_run(driver)
        if ending == "crash":
            # A debugger that cannot start: the process ends with the crash, and not
            # through a close that the windows of Wine's debugger would bring about.
            wine.reg_add(r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                         "Debugger", "no-such-debugger.exe", kind="REG_SZ")
            driver.call("crash", "--pid", window["pid"])
        else:
            driver.keys("ESC")
    code = process.wait(timeout=20)
    # Wine reports the low 8 bits of the exit code: 5 of the crash's 0xC0000005.
    if ending == "crash":
        assert code == 5 or ended_by_wine_during_crash(process, code), process.stderr
    else:
        assert code == 0
    assert not system_hears_a_saver_run(driver)
    assert checks() == (1 if ending == "closed by a key" else 0)


@pytest.mark.parametrize("args, result", [
    ([], 0), ([], 1), (["/c"], 300), (["-C:12345"], 1), (["c:0"], 0), (["/c:"], 7)])
def test_the_configuration_modes_end_with_the_dialogs_result(wine, programs, args, result):
    # The screen-saver library with a settings dialog that ends at once with `result`.
    probe = harness.Programs.require(programs.test_program("scrnsave_probe"),
                                     "the screen-saver library probe")
    wine.env["KALEIDRA_DIALOG_RESULT"] = str(result)
    assert wine.exit_code(probe, *args, timeout=10) == result


@pytest.mark.parametrize("args", [["/x"], ["-Q"], ["/p", "0"], ["/l"], ["/a", "1"]])
def test_modes_that_end_with_minus_one(wine, saver, args):
    # "/a" changes the password on Windows 95 and 98 only; Wine reports a later Windows.
    assert wine.exit_code(saver, *args, timeout=10) == 4294967295
    assert wine.run(saver, *args, timeout=10).code == 255
