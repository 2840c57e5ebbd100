"""The saver window under Wine: the full-screen window and its single instance, the input
that closes it and the input that does not, the preview inside a parent window, and the
exit codes of the command-line modes."""

import threading
import time
from pathlib import Path

import pytest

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


@pytest.mark.parametrize("args", [["/x"], ["-Q"], ["/p", "0"], ["/l"], ["/a", "1"]])
def test_modes_that_end_with_minus_one(wine, saver, args):
    # "/a" changes the password on Windows 95 and 98 only; Wine reports a later Windows.
    assert wine.exit_code(saver, *args, timeout=10) == 4294967295
    assert wine.run(saver, *args, timeout=10).code == 255
