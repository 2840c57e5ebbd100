"""The harness's own checks, on the harness probe program: exit codes as Wine reports
them, message boxes, the recording wave device, screenshots, input and preview hosting."""

import pytest

import harness


@pytest.fixture
def probe(programs):
    return harness.Programs.require(programs.test_program("harness_probe"), "the harness probe")


@pytest.mark.parametrize("code, low_bits, full", [
    (0, 0, 0), (3, 3, 3), (300, 44, 300), (-1, 255, 4294967295),
])
def test_exit_codes_through_wine_and_through_the_driver(wine, probe, code, low_bits, full):
    # `wine` hands back only the low 8 bits of the exit code; the driver's run gives
    # GetExitCodeProcess's full unsigned value.
    assert wine.run(probe, "exit", code).code == low_bits
    assert wine.exit_code(probe, "exit", code) == full


def test_message_box_is_read_and_its_button_pressed(wine, driver, probe):
    process = wine.start(probe, "msgbox", "Caption here", "A text, with \"quotes\" \\ and more")
    box = driver.message_box(press="OK")
    assert box["caption"] == "Caption here"
    assert box["text"] == "A text, with \"quotes\" \\ and more"
    assert [b["text"] for b in box["buttons"]] == ["OK"]
    assert box["pressed"] == 1
    assert process.wait() == 1  # MessageBoxA answered IDOK


def test_no_message_box_times_out(driver):
    with pytest.raises(TimeoutError):
        driver.message_box(timeout=0.3)


@pytest.mark.parametrize("rate, channels", [(22050, 1), (44100, 2)])
def test_wave_device_records_successive_clips_whole_and_in_order(wine, probe, rate, channels):
    frames = rate // 10
    assert wine.run(probe, "tone", rate, channels, frames).code == 0
    assert wine.run(probe, "tone", rate, channels, frames // 2).code == 0
    samples = wine.captured_samples().tolist()
    plays = []
    for count in (frames, frames // 2):
        play = []
        for i in range(count):
            for c in range(channels):
                value = (i * 97 + c * 1000) & 0xFFFF
                play.append(value - 65536 if value >= 32768 else value)
        plays.append(play)
    # Each play whole and in order; the device's own silence may come between them.
    harness.find_plays(samples, plays)
    assert len(samples) - sum(map(len, plays)) == samples.count(0) - sum(p.count(0) for p in plays)


def test_window_pixels_input_and_window_list(wine, driver, probe):
    process = wine.start(probe, "window", 0, 0, 255)
    window = driver.wait_window(cls="HarnessProbeWindow")
    assert window is not None and window["rect"] == [10, 10, 210, 110]
    listed = [w for w in driver.windows(visible=True) if w["class"] == "HarnessProbeWindow"]
    assert listed and listed[0]["title"] == "Harness probe"
    screen = driver.screenshot()
    assert (screen.width, screen.height) == (1024, 768)
    assert screen.colours(10, 10, 210, 110) == {(0, 0, 255): 200 * 100}
    shot = driver.screenshot(hwnd=window["hwnd"])
    assert (shot.width, shot.height) == (200, 100)
    assert shot.pixel(199, 99) == (0, 0, 255)
    driver.keys("SPACE")  # the probe closes on any key
    assert process.wait() == 0
    assert driver.wait_window(cls="HarnessProbeWindow", gone=True, timeout=5)


def test_relative_mouse_moves_in_small_steps_land_exactly(driver):
    for dx, dy in [(30, -20), (-13, 25), (5, 0)]:
        moved = driver.move_mouse(dx, dy)
        assert (moved["x"] - moved["from_x"], moved["y"] - moved["from_y"]) == (dx, dy)


def test_preview_host_reports_the_child_and_the_exit(driver, probe):
    report, end = driver.preview(probe, "preview", width=152, height=112, wait=0.5)
    assert report["running"]
    children = report["children"]
    assert len(children) == 1
    assert children[0]["class"] == "HarnessProbeWindow"
    assert children[0]["client_rect"] == [0, 0, 152, 112]
    assert children[0]["pid"] == report["pid"]
    assert children[0]["parent"] == report["parent"]
    assert end == {"exit": 7, "terminated": False}


def test_dialog_controls_are_read_set_and_pressed(wine, driver, probe):
    process = wine.start(probe, "dialog")
    dialog = driver.dialog(title="Probe dialog")
    controls = {c["id"]: c for c in dialog["controls"]}
    assert controls[101]["class"] == "Edit" and controls[101]["text"] == "start"
    assert controls[102]["checked"] == 0 and controls[102]["text"] == "&Tick me"
    assert (controls[103]["selected"], controls[103]["count"]) == (0, 3)
    assert controls[1]["text"] == "OK" and controls[1]["enabled"]
    driver.set_control(dialog["hwnd"], 101, "typed text")
    driver.set_control(dialog["hwnd"], 102, 1)
    driver.set_control(dialog["hwnd"], 103, 2)
    changed = {c["id"]: c for c in driver.dialog(hwnd=dialog["hwnd"])["controls"]}
    assert (changed[101]["text"], changed[102]["checked"], changed[103]["selected"]) == (
        "typed text", 1, 2)
    driver.press(dialog["hwnd"], text="OK")
    assert process.wait() == 1
    assert process.stdout.strip() == "edit=typed text check=1 combo=2"


def test_dialog_cancel_by_id(wine, driver, probe):
    process = wine.start(probe, "dialog")
    dialog = driver.dialog(title="Probe dialog")
    driver.press(dialog["hwnd"], control_id=2)
    assert process.wait() == 2


@pytest.mark.parametrize("dx, dy", [(5, 0), (-3, 2), (0, -5), (9, -7)])
def test_a_small_move_reaches_the_window_under_the_pointer(wine, driver, probe, dx, dy):
    # The window's last WM_MOUSEMOVE is where the move ended: the pointer's echo after
    # the driver set it did not come back after the move and undo it.
    process = wine.start(probe, "track")
    assert driver.wait_window(title="Harness probe tracking") is not None
    moved = driver.move_mouse(dx, dy, step=6)
    driver.keys("ESC")
    assert process.wait() == 0
    moves = [tuple(map(int, line.split()[1:])) for line in process.stdout.splitlines()
             if line.startswith("move ")]
    assert moves and moves[-1] == (moved["from_x"] + dx, moved["from_y"] + dy), moves


def test_prefix_has_unmanaged_windows_and_a_wave_device(wine, probe):
    # Managed=N spares the 2 s wait on hiding a captioned window without a window
    # manager; the recording .asoundrc gives the wave device (the tone's exit code 4
    # would mean none).
    assert wine.reg_query(r"HKCU\Software\Wine\X11 Driver")["Managed"] == ("REG_SZ", "N")
    assert wine.run(probe, "tone", 8000, 1, 80).code == 0
    assert len(wine.captured_samples()) == 80


def test_a_program_that_outlives_its_timeout_is_reported_and_ended(wine, driver, probe):
    report = driver.run(probe, "window", 1, 2, 3, timeout=1.0)
    assert report == {"exit": None, "terminated": True}
    with pytest.raises(TimeoutError):
        wine.exit_code(probe, "window", 1, 2, 3, timeout=1.0)
    assert not driver.windows(visible=True, cls="HarnessProbeWindow")


def test_pressing_a_button_the_box_lacks_is_an_error(wine, driver, probe):
    process = wine.start(probe, "msgbox", "Caption", "Text")
    with pytest.raises(harness.HarnessError, match="without button 'Retry'"):
        driver.message_box(press="Retry")
    driver.message_box(press="OK")
    assert process.wait() == 1
