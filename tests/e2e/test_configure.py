"""The settings dialog of the configuration modes under Wine: what it shows of the
package and the stored settings, what OK stores and Cancel does not, the buttons that
do not end it, the readme and the link opened through the shell (observed with a
recorder registered in the test's prefix as the open command of https addresses and
.txt files), and its layout at 96 and 144 DPI, kept as screenshots."""

import json
import subprocess
import time

import pytest

import harness

TITLE = "Green Meadow"
ABOUT1 = "Photographs by Ann Example"
ABOUT2 = "Summer 2026, the north meadow"
BUILDER_HOME = "https://kaleidra.example.org/"
QUESTION = ("This screen saver has been created with Kaleidra .\n"
            "Create your own screen savers for fun and profit.\n"
            "Do you want to visit Kaleidra web site?")

GROUP_IMAGES, ABOUT_LINE2, ABOUT_LINE1, TITLE_LINE = 101, 1003, 1004, 1015
REDRAW_LIST, PAUSE_LIST, README, LINK, OK, CANCEL = 1008, 1016, 1013, 1014, 2006, 2007
# The check boxes by the setting each one shows.
CHECKS = {"Resize": 1005, "Shuffle": 1017, "Mute": 1018, "MuteMusic": 1020,
          "SoundShuffle": 1019, "UseEff": 1009}
SETTINGS = ["RedrawSpeed", "SoundSpeed", "Resize", "Shuffle", "Mute", "MuteMusic",
            "SoundShuffle", "UseEff"]

DEFAULTS = {"redraw_speed": 12, "sound_pause": 7, "resize": 1, "shuffle": 0, "mute": 1,
            "mute_music": 0, "sound_shuffle": 1, "use_effects": 0}
DEFAULT_SETTINGS = dict(zip(SETTINGS, DEFAULTS.values()))

WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, SC_CLOSE = 0x0010, 0x0111, 0x0112, 0xF060
IDOK, IDCANCEL = 1, 2
BS_TYPEMASK, BS_GROUPBOX, BS_AUTOCHECKBOX, BS_ICON = 0xF, 0x7, 0x3, 0x40
SS_TYPEMASK, SS_ICON = 0x1F, 0x3


def key_of(name):
    return "HKCU\\Software\\Kaleidra\\" + name


# ----------------------------------------------------------------------------- helpers

class Opener:
    """The open recorder, registered in the test's prefix as the shell's open command of
    https addresses and .txt files; it writes one line for each opening."""

    def __init__(self, wine, programs):
        program = harness.Programs.require(programs.test_program("open_recorder"),
                                           "the open recorder")
        self.log = wine.workdir / "opened.jsonl"
        command = f'"{harness.windows_path(program)}" "{harness.windows_path(self.log)}" "%1"'
        for key in (r"HKCR\https\shell\open\command", r"HKCR\KaleidraE2E.txt\shell\open\command"):
            wine.run("reg", "add", key, "/ve", "/d", command, "/f", check=True)
        wine.run("reg", "add", r"HKCR\.txt", "/ve", "/d", "KaleidraE2E.txt", "/f", check=True)

    def openings(self):
        """[(what was opened, the file's bytes then or None)] in the order of opening."""
        if not self.log.exists():
            return []
        found = []
        for line in self.log.read_text().splitlines():
            entry = json.loads(line)
            content = entry.get("content")
            found.append((bytes.fromhex(entry["argument"]).decode("latin-1"),
                          None if content is None else bytes.fromhex(content)))
        return found

    def wait(self, count=1, timeout=10):
        deadline = time.monotonic() + timeout
        while len(self.openings()) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"fewer than {count} openings within {timeout} s")
            time.sleep(0.05)
        return self.openings()


@pytest.fixture
def opener(wine, programs):
    return Opener(wine, programs)


@pytest.fixture
def saver(media, build_saver):
    """saver(name="Config", sounds=True, tracks=False, music=True, **manifest keys)."""
    media.jpeg("one.jpg")

    def build(name="Config", sounds=True, tracks=False, music=True, defaults=DEFAULTS, **extra):
        manifest = {"name": name, "title": TITLE, "about1": ABOUT1, "about2": ABOUT2,
                    "pictures": ["one.jpg"], "defaults": defaults, **extra}
        if sounds:
            manifest["sounds"] = [media.wav("clip.wav").name]
        if tracks:
            manifest["tracks"] = [media.mp3("track.mp3").name]
        if music:
            manifest["music"] = [media.midi("piece.mid").name]
        return build_saver(manifest, out_name=name + ".scr")
    return build


def start_without_wave_device(wine, program, *args):
    """Starts a program whose HOME has no .asoundrc: it finds no wave device."""
    home = wine.workdir / "home-without-sound"
    home.mkdir(exist_ok=True)
    process = harness.WineProcess(wine.command(program, *args), {**wine.env, "HOME": str(home)},
                                  wine.workdir)
    wine.processes.append(process)
    return process


def open_dialog(wine, driver, saver, *args, process=None):
    process = process or wine.start(saver, *args)
    dialog = driver.dialog(title=TITLE, timeout=15)
    assert process.running()
    return process, dialog


def by_id(dialog):
    return {c["id"]: c for c in dialog["controls"] if c["id"] != -1}


def shown_settings(dialog):
    """The settings as the dialog shows them: list texts and check marks."""
    controls = by_id(dialog)
    shown = {"RedrawSpeed": controls[REDRAW_LIST]["text"], "SoundSpeed": controls[PAUSE_LIST]["text"]}
    shown.update({name: controls[id_]["checked"] for name, id_ in CHECKS.items()})
    return shown


def as_shown(settings):
    return {name: str(v) if name in ("RedrawSpeed", "SoundSpeed") else v
            for name, v in settings.items()}


def stored_dwords(settings):
    return {name: ("REG_DWORD", value) for name, value in settings.items()}


def press_and_wait(driver, process, dialog, button):
    driver.press(dialog["hwnd"], button)
    return process.wait(timeout=15)


def unix_path(wine, windows):
    """Where a path on the prefix's drive C is."""
    assert windows[:3].upper() == "C:\\", windows
    return wine.prefix.joinpath("drive_c", *windows[3:].split("\\"))


def temp_folder(wine):
    """The prefix's user temporary folder, where GetTempPath points."""
    folders = [p for p in (wine.prefix / "drive_c" / "users").glob("*/Temp")
               if p.parent.name != "Public"]
    assert len(folders) == 1, folders
    return folders[0]


# ------------------------------------------------------------------- what it shows

@pytest.mark.parametrize("args", [("/c",), ()], ids=["/c", "no arguments"])
def test_the_dialog_shows_the_texts_and_the_loaded_settings(wine, driver, saver, args):
    path = saver()
    wine.reg_add(key_of("Config"), "RedrawSpeed", 33)
    wine.reg_add(key_of("Config"), "Shuffle", 1)
    process, dialog = open_dialog(wine, driver, path, *args)

    assert dialog["title"] == TITLE
    controls = by_id(dialog)
    assert [controls[i]["text"] for i in (TITLE_LINE, ABOUT_LINE1, ABOUT_LINE2)] == [TITLE, ABOUT1, ABOUT2]
    expected = {**DEFAULT_SETTINGS, "RedrawSpeed": 33, "Shuffle": 1}
    assert shown_settings(dialog) == as_shown(expected)
    assert controls[REDRAW_LIST]["selected"] == 32
    assert controls[PAUSE_LIST]["selected"] == 6
    assert all(c["enabled"] for c in dialog["controls"])

    layout = driver.call("layout", "--hwnd", str(dialog["hwnd"]))[0]
    lists = {c["id"]: c["entries"] for c in layout["controls"] if c["class"] == "ComboBox"}
    assert lists == {REDRAW_LIST: [str(n) for n in range(1, 60)],
                     PAUSE_LIST: [str(n) for n in range(1, 60)]}
    link = next(c for c in layout["controls"] if c["id"] == LINK)
    assert link["icon"] and link["style"] & BS_ICON

    assert press_and_wait(driver, process, dialog, CANCEL) == 0
    assert wine.reg_query(key_of("Config")) == stored_dwords({"RedrawSpeed": 33, "Shuffle": 1})


# Stored RedrawSpeed and SoundSpeed: what the lists show, and what OK stores.
INTERVALS = [
    ((0, 75), ("15", "15"), (15, 15)),
    ((-3, 61), ("15", "15"), (15, 15)),
    ((1, 59), ("1", "59"), (1, 59)),
    # 60 passes the clamp: the list gets an entry "60" of its own, and OK keeps it.
    ((60, 60), ("60", "60"), (60, 60)),
]


@pytest.mark.parametrize("stored, shown, saved", INTERVALS,
                         ids=[f"{r} {p}" for (r, p), _, _ in INTERVALS])
def test_intervals_out_of_range_show_as_15_and_ok_stores_what_is_shown(
        wine, driver, saver, stored, shown, saved):
    path = saver()
    for name, value in zip(("RedrawSpeed", "SoundSpeed"), stored):
        wine.reg_add(key_of("Config"), name, value & 0xFFFFFFFF)
    process, dialog = open_dialog(wine, driver, path, "/c")
    controls = by_id(dialog)
    assert (controls[REDRAW_LIST]["text"], controls[PAUSE_LIST]["text"]) == shown
    assert press_and_wait(driver, process, dialog, OK) == 1
    stored_now = wine.reg_query(key_of("Config"))
    assert (stored_now["RedrawSpeed"], stored_now["SoundSpeed"]) == tuple(
        ("REG_DWORD", v) for v in saved)


def test_cancel_keeps_out_of_range_intervals_stored(wine, driver, saver):
    path = saver()
    wine.reg_add(key_of("Config"), "RedrawSpeed", 0)
    wine.reg_add(key_of("Config"), "SoundSpeed", 75)
    process, dialog = open_dialog(wine, driver, path, "/c")
    assert shown_settings(dialog)["RedrawSpeed"] == "15"
    assert press_and_wait(driver, process, dialog, CANCEL) == 0
    assert wine.reg_query(key_of("Config")) == stored_dwords({"RedrawSpeed": 0, "SoundSpeed": 75})


# What the package and the machine offer, and the controls that are disabled then.
SOUND_CASES = {
    "clips, music and a wave device": (dict(), False, set()),
    "tracks only": (dict(sounds=False, tracks=True), False, set()),
    "neither clips nor tracks": (dict(sounds=False), False, {PAUSE_LIST, 1018, 1019}),
    "no wave device": (dict(), True, {PAUSE_LIST, 1018, 1019}),
    "no MIDI pieces": (dict(music=False), False, {1020}),
}


@pytest.mark.parametrize("case", SOUND_CASES)
def test_what_cannot_play_is_disabled_and_its_ticks_are_still_stored(wine, driver, saver, case):
    contents, silent, disabled = SOUND_CASES[case]
    defaults = {**DEFAULTS, "mute_music": 1}
    path = saver(defaults=defaults, **contents)
    process = start_without_wave_device(wine, path, "/c") if silent else None
    process, dialog = open_dialog(wine, driver, path, "/c", process=process)

    controls = by_id(dialog)
    assert {i for i, c in controls.items() if not c["enabled"]} == disabled
    expected = {**DEFAULT_SETTINGS, "MuteMusic": 1}
    if PAUSE_LIST in disabled:
        assert (controls[PAUSE_LIST]["count"], controls[PAUSE_LIST]["selected"]) == (0, -1)
        expected_shown = {**as_shown(expected), "SoundSpeed": ""}
        expected["SoundSpeed"] = 0  # an empty list reads as 0
    else:
        expected_shown = as_shown(expected)
    assert shown_settings(dialog) == expected_shown

    assert press_and_wait(driver, process, dialog, OK) == 1
    assert wine.reg_query(key_of("Config")) == stored_dwords(expected)


# ------------------------------------------------------------ what ends it, and how

def test_changed_settings_and_ok_store_all_eight_values_and_exit_1(wine, driver, saver):
    path = saver()
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.set_control(dialog["hwnd"], REDRAW_LIST, 29)
    driver.set_control(dialog["hwnd"], PAUSE_LIST, 4)
    for name, id_ in CHECKS.items():
        driver.set_control(dialog["hwnd"], id_, 1 - DEFAULT_SETTINGS[name])
    changed = {"RedrawSpeed": 30, "SoundSpeed": 5,
               **{name: 1 - DEFAULT_SETTINGS[name] for name in CHECKS}}
    assert shown_settings(driver.dialog(hwnd=dialog["hwnd"])) == as_shown(changed)
    assert press_and_wait(driver, process, dialog, OK) == 1
    assert wine.reg_query(key_of("Config")) == stored_dwords(changed)


def test_cancel_stores_nothing_and_exits_0(wine, driver, saver):
    path = saver()
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.set_control(dialog["hwnd"], REDRAW_LIST, 2)
    driver.set_control(dialog["hwnd"], CHECKS["Resize"], 0)
    assert press_and_wait(driver, process, dialog, CANCEL) == 0
    assert wine.reg_query(key_of("Config")) == {}  # opened by the loading, written by nothing


def test_escape_enter_and_the_close_box_leave_the_dialog_open(wine, driver, saver):
    path = saver()
    process, dialog = open_dialog(wine, driver, path, "/c")
    hwnd = dialog["hwnd"]
    driver.keys("ESC")
    driver.keys("ENTER")
    # The keys reached the dialog: the focused list took this one.
    driver.keys("DOWN")
    assert by_id(driver.dialog(hwnd=hwnd))[REDRAW_LIST]["text"] == "13"
    driver.post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0)  # the close box
    driver.post(hwnd, WM_CLOSE)
    driver.post(hwnd, WM_COMMAND, IDOK, 0)
    driver.post(hwnd, WM_COMMAND, IDCANCEL, 0)
    time.sleep(1.0)
    assert process.running()
    assert driver.dialog(title=TITLE, timeout=2)["hwnd"] == hwnd
    assert wine.reg_query(key_of("Config")) == {}
    assert press_and_wait(driver, process, dialog, CANCEL) == 0


# ------------------------------------------------------------------ readme and link

def test_the_readme_is_written_with_cr_lf_opened_and_deleted_5_s_later(
        wine, driver, saver, media, opener):
    # Unix and Windows line ends, a lone CR, no line end at the end.
    media.folder.joinpath("readme.txt").write_bytes(b"First\nSecond\r\n\r\nThird\rline\nLast")
    path = saver(readme="readme.txt")
    process, dialog = open_dialog(wine, driver, path, "/c")
    # A file of the saver's own name.
    readme = temp_folder(wine) / "Config readme.txt"
    assert not readme.exists()

    # ReadMe, then at once Cancel, which waits behind the readme's five seconds. Posted
    # straight to the dialog: the driver's press would wait for the dialog to answer.
    button = by_id(dialog)[README]["hwnd"]
    driver.post(dialog["hwnd"], WM_COMMAND, README, button)
    driver.post(dialog["hwnd"], WM_COMMAND, CANCEL, by_id(dialog)[CANCEL]["hwnd"])
    deadline = time.monotonic() + 10
    while not readme.exists():
        assert time.monotonic() < deadline, "no readme in the temporary folder"
        time.sleep(0.02)
    appeared = time.monotonic()
    [(opened, content)] = opener.wait(1)
    assert unix_path(wine, opened) == readme
    assert content == b"First\r\nSecond\r\n\r\nThird\rline\r\nLast"
    time.sleep(max(0.0, appeared + 3 - time.monotonic()))
    assert process.running(), "the dialog answered Cancel during the readme's wait"
    while readme.exists():
        assert time.monotonic() < appeared + 15, "readme.txt was not deleted"
        time.sleep(0.02)
    assert 4.8 <= time.monotonic() - appeared <= 12
    assert process.wait(timeout=10) == 0
    assert opener.openings() == [(opened, content)]


def test_the_readme_never_writes_over_or_deletes_a_file_that_was_there(wine, driver, saver, media, opener):
    media.text("readme.txt", "The saver's readme.\n")
    path = saver(readme="readme.txt")
    temp = temp_folder(wine)
    # The user's own readme.txt, and a file that has the saver's first choice of name.
    theirs = {temp / "readme.txt": b"My own notes.\r\n", temp / "Config readme.txt": b"Taken.\r\n"}
    for file, content in theirs.items():
        file.write_bytes(content)
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.post(dialog["hwnd"], WM_COMMAND, README, by_id(dialog)[README]["hwnd"])
    [(opened, content)] = opener.wait(1)
    assert unix_path(wine, opened) == temp / "Config readme 2.txt"
    assert content == b"The saver's readme.\r\n"
    deadline = time.monotonic() + 15
    while unix_path(wine, opened).exists():
        assert time.monotonic() < deadline, "the saver's readme was not deleted"
        time.sleep(0.1)
    assert {file: file.read_bytes() for file in theirs} == theirs
    assert press_and_wait(driver, process, dialog, CANCEL) == 0


@pytest.mark.parametrize("readme", [None, ""], ids=["no readme", "an empty readme"])
def test_without_a_readme_the_button_does_nothing(wine, driver, saver, media, opener, readme):
    extra = {}
    if readme is not None:
        extra["readme"] = media.text("readme.txt", readme).name
    path = saver(**extra)
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.press(dialog["hwnd"], README)
    time.sleep(1.5)
    assert list(temp_folder(wine).glob("*readme*")) == []
    assert opener.openings() == []
    # The dialog answers at once: no five-second wait is under way.
    began = time.monotonic()
    assert press_and_wait(driver, process, dialog, CANCEL) == 0
    assert time.monotonic() - began < 4


@pytest.mark.parametrize("link, answer", [(None, "Yes"), ("", "No"), (BUILDER_HOME, "Yes")],
                         ids=["no link", "an empty link, No", "the builder's page"])
def test_the_builders_page_is_offered_with_a_question(wine, driver, saver, opener, link, answer):
    path = saver(**({} if link is None else {"link": link}))
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.press(dialog["hwnd"], LINK)
    box = driver.message_box(process=process)
    assert (box["caption"], box["text"]) == ("Kaleidra", QUESTION)
    assert [b["text"] for b in box["buttons"]] == ["Yes", "No"]
    assert box["owner"] == dialog["hwnd"]
    icon = next(c for c in driver.dialog(hwnd=box["hwnd"])["controls"]
                if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON)
    assert driver.call("system-icon", "--hwnd", str(icon["hwnd"]))[0]["icon"] == "question"

    driver.message_box(press=answer)
    if answer == "Yes":
        assert opener.wait(1) == [(BUILDER_HOME, None)]
    else:
        time.sleep(1.5)
        assert opener.openings() == []
    assert process.running()
    assert press_and_wait(driver, process, dialog, CANCEL) == 0


def test_a_link_of_its_own_opens_at_once(wine, driver, saver, opener):
    address = "https://example.org/meadow?photos=all"
    path = saver(link=address)
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.press(dialog["hwnd"], LINK)
    assert opener.wait(1) == [(address, None)]
    assert [w for w in driver.windows(visible=True) if w["pid"] == dialog["pid"]
            and w["hwnd"] != dialog["hwnd"]] == []
    assert press_and_wait(driver, process, dialog, CANCEL) == 0


# Links a tampered package may hold (the builder refuses them), each naming the marker
# program beside the saver: a bare name, a path, a file: address, a batch file.
LOCAL_LINKS = {
    "a bare name": lambda folder: "marker.exe",
    "a path": lambda folder: harness.windows_path(folder / "marker.exe"),
    "a file address": lambda folder: "file:///" + harness.windows_path(folder / "marker.exe").replace("\\", "/"),
    "a batch file": lambda folder: harness.windows_path(folder / "marker.bat"),
}


@pytest.mark.parametrize("kind", LOCAL_LINKS)
def test_a_link_that_is_no_web_address_runs_nothing(wine, driver, saver, media, programs, opener, kind):
    folder = media.folder
    recorder = harness.Programs.require(programs.test_program("open_recorder"), "the open recorder")
    # The marker records each start in marker.exe.log beside itself; the batch file
    # starts it. A copy in the current folder too, where the shell looks for a bare name.
    for where in (folder, wine.workdir):
        (where / "marker.exe").write_bytes(recorder.read_bytes())
    (folder / "marker.bat").write_bytes(b'@"%~dp0marker.exe"\r\n')
    path = saver(link="https://example.org/" + "x" * 120)
    link = LOCAL_LINKS[kind](folder)
    harness.replace_text_payload(path, harness.KIND_LINK, link.encode())
    process, dialog = open_dialog(wine, driver, path, "/c")
    driver.press(dialog["hwnd"], LINK)
    time.sleep(2.0)
    assert [p for p in (folder / "marker.exe.log", wine.workdir / "marker.exe.log") if p.exists()] == []
    assert opener.openings() == []
    assert no_other_window(driver, dialog)
    assert press_and_wait(driver, process, dialog, CANCEL) == 0


def test_the_marker_records_being_run(wine, media, programs):
    """The check above is worth something only if the marker, run, leaves its log."""
    recorder = harness.Programs.require(programs.test_program("open_recorder"), "the open recorder")
    marker = media.folder / "marker.exe"
    marker.write_bytes(recorder.read_bytes())
    (media.folder / "marker.bat").write_bytes(b'@"%~dp0marker.exe"\r\n')
    wine.run("cmd", "/c", harness.windows_path(media.folder / "marker.bat"), check=True)
    assert len((media.folder / "marker.exe.log").read_text().splitlines()) == 1


def no_other_window(driver, dialog):
    return [w for w in driver.windows(visible=True) if w["pid"] == dialog["pid"]
            and w["hwnd"] != dialog["hwnd"]] == []


# -------------------------------------------------------------------------- layout

CB_SHOWDROPDOWN = 0x014F


def dropped_list(driver, dialog, combo):
    """The screen rectangle of a combo box's list while it is dropped (and closed again)."""
    driver.post(combo["hwnd"], CB_SHOWDROPDOWN, 1, 0)
    deadline = time.monotonic() + 5
    while not (shown := [w for w in driver.windows(visible=True, cls="ComboLBox")
                         if w["pid"] == dialog["pid"]]):
        assert time.monotonic() < deadline, "the list did not drop"
        time.sleep(0.05)
    driver.post(combo["hwnd"], CB_SHOWDROPDOWN, 0, 0)
    driver.wait_window(cls="ComboLBox", gone=True, timeout=5)
    [rect] = [w["rect"] for w in shown]
    return rect


@pytest.mark.parametrize("dpi", [96, 144])
def test_the_lists_drop_as_far_as_the_template_says(wine, driver, saver, dpi):
    """The template gives each list 70 dialog units with its field; common controls 6
    would drop 30 entries, far below the dialog."""
    if dpi != 96:
        wine.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", dpi)
    process, dialog = open_dialog(wine, driver, saver(), "/c")
    [window] = [w for w in driver.windows(visible=True) if w["hwnd"] == dialog["hwnd"]]
    layout = driver.call("layout", "--hwnd", str(dialog["hwnd"]))[0]
    scale = dpi / 96
    for combo in (c for c in layout["controls"] if c["class"] == "ComboBox"):
        field, template = combo["rect"], combo["dropped_rect"]
        room = (template[3] - template[1]) - (field[3] - field[1])
        left, top, right, bottom = dropped_list(driver, dialog, combo)
        # As many whole entries as the template's room holds: at most one entry short.
        assert room - 20 * scale <= bottom - top <= room, (combo["id"], room, bottom - top)
        assert bottom <= window["rect"][3], "the list hangs below the dialog"
    assert press_and_wait(driver, process, dialog, CANCEL) == 0



def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(inner, outer):
    return (outer[0] <= inner[0] and outer[1] <= inner[1] and inner[2] <= outer[2]
            and inner[3] <= outer[3])


def centre_y(rect):
    return (rect[1] + rect[3]) / 2


# The colour that fills most of each picture (its drawing in resources/icons/).
PICTURE_COLOURS = {"picture frames": (0x5A, 0xA8, 0xEC), "loudspeaker": (0x9A, 0xA6, 0xB2),
                   "globe": (0x2F, 0x7F, 0xD8)}


@pytest.mark.parametrize("dpi", [96, 144])
def test_layout_nothing_overlaps_or_is_clipped(wine, driver, saver, programs, dpi):
    if dpi != 96:
        wine.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", dpi)
    path = saver()
    process, dialog = open_dialog(wine, driver, path, "/c")
    time.sleep(0.3)  # the posted icon of the link button

    # The screenshot, kept beside the prefix cache.
    artefacts = programs.cache.parent / "e2e-artefacts"
    artefacts.mkdir(parents=True, exist_ok=True)
    shot = wine.workdir / f"dialog-{dpi}.bmp"
    driver.call("screenshot", harness.windows_path(shot), "--hwnd", str(dialog["hwnd"]))
    subprocess.run(["convert", str(shot), str(artefacts / f"settings-dialog-{dpi}dpi.png")],
                   check=True, timeout=30)

    layout = driver.call("layout", "--hwnd", str(dialog["hwnd"]), "--font", "MS Shell Dlg",
                         "--points", "8")[0]
    assert layout["dpi"] == dpi
    scale = dpi / 96
    client = layout["client"]
    controls = [c for c in layout["controls"] if c["visible"]]
    assert len(controls) == 22
    groups = [c for c in controls if c["class"] == "Button" and c["style"] & BS_TYPEMASK == BS_GROUPBOX]
    others = [c for c in controls if c not in groups]

    for control in controls:
        assert inside(control["rect"], client), control
    for i, a in enumerate(groups):
        for b in groups[i + 1:]:
            assert not overlaps(a["rect"], b["rect"]), (a, b)
    for i, a in enumerate(others):
        for b in others[i + 1:]:
            assert not overlaps(a["rect"], b["rect"]), (a, b)
        # Inside one group's frame or clear of every frame.
        for group in groups:
            assert inside(a["rect"], group["rect"]) or not overlaps(a["rect"], group["rect"]), (a, group)

    # Every text fits its control: a check box's text beside its box, a button's and a
    # group's text with room on both sides.
    for control in controls:
        if not control["text_size"]:
            continue
        width, height = control["text_size"]
        left, top, right, bottom = control["rect"]
        kind = control["style"] & BS_TYPEMASK
        room = 0
        if control["class"] == "Button":
            room = {BS_AUTOCHECKBOX: 20, BS_GROUPBOX: 16}.get(kind, 8) * scale
        elif control["class"] == "ComboBox":
            room = 24 * scale  # the arrow
        assert width + room <= right - left, control
        if not (control["class"] == "Button" and kind == BS_GROUPBOX):
            assert height <= bottom - top, control

    def named(text):
        return next(c for c in controls if c["text"] == text)

    def of(id_):
        return next(c for c in controls if c["id"] == id_)

    # Labels beside their lists, on the same line.
    for label, list_id in (("Redraw Speed (sec.):", REDRAW_LIST), ("Sounds pause (sec.):", PAUSE_LIST)):
        text, box = named(label)["rect"], of(list_id)["rect"]
        assert text[2] <= box[0] <= text[2] + 12 * scale
        assert abs(centre_y(text) - centre_y(box)) <= 3 * scale
    # The two groups of settings one above the other, with the same edges; the link
    # button at their left edge, the column of buttons at their right edge.
    images, sounds = of(GROUP_IMAGES)["rect"], named("Sounds and music")["rect"]
    about = next(g for g in groups if g["text"] == "")["rect"]
    assert (images[0], images[2]) == (sounds[0], sounds[2]) and images[3] <= sounds[1]
    buttons = [of(i)["rect"] for i in (OK, CANCEL, README)]
    assert len({b[0] for b in buttons}) == 1 and len({b[2] for b in buttons}) == 1
    assert buttons[0][3] <= buttons[1][1] and buttons[1][3] <= buttons[2][1]
    # Edges placed on the same dialog unit may differ by a pixel of rounding.
    assert abs(buttons[0][2] - images[2]) <= 1 and abs(buttons[2][3] - about[3]) <= 1
    assert sounds[3] <= about[1] and sounds[3] <= buttons[0][1]
    link = of(LINK)["rect"]
    assert link[0] == images[0] and link[2] <= about[0]
    # A group box draws its frame half a line below its top, text or not.
    line = of(TITLE_LINE)["rect"]
    frame = (about[0], about[1] + (line[3] - line[1]) // 2, about[2], about[3])
    assert abs(centre_y(link) - centre_y(frame)) <= 2 * scale
    for line in (TITLE_LINE, ABOUT_LINE1, ABOUT_LINE2):
        assert inside(of(line)["rect"], about)

    # Each picture in its place, drawn.
    icons = [c for c in controls if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON]
    assert len(icons) == 2 and all(c["icon"] for c in icons)
    frames, loudspeaker = sorted(icons, key=lambda c: c["rect"][1])
    assert inside(frames["rect"], images) and inside(loudspeaker["rect"], sounds)
    checks_right = max(c["rect"][2] for c in others if c["id"] in CHECKS.values())
    assert frames["rect"][0] >= checks_right and loudspeaker["rect"][0] >= checks_right
    for name, control in (("picture frames", frames), ("loudspeaker", loudspeaker),
                          ("globe", of(LINK))):
        colours = driver.screenshot(control["hwnd"]).colours()
        assert colours.get(PICTURE_COLOURS[name], 0) >= 20 * scale * scale, name

    assert press_and_wait(driver, process, dialog, CANCEL) == 0
