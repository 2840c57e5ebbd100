"""Pictures on the saver window under Wine, seen in screenshots of the 1024 x 768
display: placement over the background colour, resizing, an Adobe RGB photo's colours,
the frame after a transition effect, the picture interval, a damaged picture between two
good ones, and a saver without pictures. The expected frames are made from the builder's own converter
(`kaleidra jpeg2bmp`), which is the player's."""

import struct
import subprocess
import time
from pathlib import Path

import pytest

import harness

SAVER_CLASS = "WindowsScreenSaverClass"
SCREEN = (1024, 768)


# ----------------------------------------------------------------------------- pictures

def write_pattern(path, width, height, seed):
    """A binary PPM with detail everywhere, different for every seed."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(((x * 3 + y + seed * 50) & 0xFF,
                           ((x ^ y) + seed * 90) & 0xFF,
                           ((x * y >> 5) + y * 2 + seed * 20) & 0xFF))
    path.write_bytes(b"P6 %d %d 255\n" % (width, height) + bytes(rows))


def make_jpeg(media, name, width, height, seed):
    ppm = media.folder / (name + ".ppm")
    write_pattern(ppm, width, height, seed)
    jpeg = media.folder / (name + ".jpg")
    subprocess.run(["convert", str(ppm), "-quality", "90", str(jpeg)], check=True,
                   timeout=harness.DEFAULT_TIMEOUT)
    return jpeg


def quadrant_jpeg(media, name, width, height, colours):
    """Four solid quadrants (top-left, top-right, bottom-left, bottom-right)."""
    ppm = media.folder / (name + ".ppm")
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(colours[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)])
    ppm.write_bytes(b"P6 %d %d 255\n" % (width, height) + bytes(rows))
    jpeg = media.folder / (name + ".jpg")
    subprocess.run(["convert", str(ppm), "-quality", "95", str(jpeg)], check=True,
                   timeout=harness.DEFAULT_TIMEOUT)
    return jpeg


def converted_rows(programs, jpeg):
    """The picture as the player's converter decodes it: top-down rows of B, G, R bytes."""
    bmp = jpeg.with_suffix(".bmp")
    builder = harness.Programs.require(programs.builder, "the kaleidra builder")
    subprocess.run([str(builder), "jpeg2bmp", str(jpeg), str(bmp)], check=True,
                   timeout=harness.DEFAULT_TIMEOUT)
    return bmp_rows(bmp.read_bytes())


def bmp_rows(data):
    """(width, height, top-down rows of B, G, R bytes) of a 24- or 32-bit BMP."""
    if data[:2] != b"BM":
        raise harness.HarnessError("no BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = abs(height) - 1 - y if height > 0 else y
        row = data[offset + source * stride:offset + source * stride + width * step]
        if step == 4:
            packed = bytearray(width * 3)
            packed[0::3], packed[1::3], packed[2::3] = row[0::4], row[1::4], row[2::4]
            row = bytes(packed)
        rows.append(bytes(row))
    return width, abs(height), rows


def bgr(colour):
    """'#RRGGBB' as the B, G, R bytes of a pixel."""
    value = int(colour[1:], 16)
    return bytes((value & 0xFF, (value >> 8) & 0xFF, value >> 16))


def expected_frame(picture, background, left, top):
    """The frame of the slide step: the background colour over the screen and the
    unscaled picture at (left, top), cut off at the screen's edges."""
    width, height, rows = picture
    frame = [bytearray(bgr(background) * SCREEN[0]) for _ in range(SCREEN[1])]
    for y in range(height):
        if 0 <= top + y < SCREEN[1]:
            visible = min(width, SCREEN[0] - left)
            frame[top + y][3 * left:3 * (left + visible)] = rows[y][:3 * visible]
    return [bytes(row) for row in frame]


# ------------------------------------------------------------------------------ screens

def screenshot(wine):
    out = wine.workdir / f"shot-{time.monotonic_ns()}.bmp"
    wine.driver.call("screenshot", harness.windows_path(out))
    try:
        width, height, rows = bmp_rows(out.read_bytes())
    finally:
        out.unlink()
    assert (width, height) == SCREEN
    return rows


def differing_pixels(rows, frame, left=0, top=0, right=SCREEN[0], bottom=SCREEN[1]):
    count = 0
    for y in range(top, bottom):
        if rows[y][3 * left:3 * right] != frame[y][3 * left:3 * right]:
            a, b = rows[y], frame[y]
            count += sum(1 for x in range(left, right) if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3])
    return count


def wait_for_frame(wine, frames, timeout=10):
    """Screenshots until one equals one of `frames`; its index, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rows = screenshot(wine)
        for index, frame in enumerate(frames):
            if rows == frame:
                return index
        time.sleep(0.1)
    return None


def watch(wine, frames, seconds):
    """Screenshots for `seconds`: [(time, index of the frame shown, or None)]."""
    seen = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        rows = screenshot(wine)
        index = next((i for i, frame in enumerate(frames) if rows == frame), None)
        seen.append((time.monotonic(), index, rows))
    return seen


def stable_unknown_frames(seen):
    """Two screenshots in a row that agree with each other but with no expected frame:
    a picture left unfinished on the window."""
    return [i for i in range(1, len(seen))
            if seen[i][1] is None and seen[i - 1][1] is None and seen[i][2] == seen[i - 1][2]]


class FrameMix:
    """Counts the pixels of a screenshot that are in neither of two frames. An effect
    copies pieces of the new frame over the old one, so while it plays every pixel on the
    screen is the old frame's or the new one's. Whole screens are compared as big
    integers (some milliseconds each), so that the screenshots keep their pace."""

    def __init__(self, frames):
        self.values = [self.value(frame) for frame in frames]
        size = 3 * SCREEN[0] * SCREEN[1]
        self.byte_ones = int.from_bytes(b"\x01" * size, "little")
        self.pixel_ones = int.from_bytes(b"\x01\x00\x00" * (size // 3), "little")

    @staticmethod
    def value(rows):
        return int.from_bytes(b"".join(rows), "little")

    def _differing_pixels(self, difference):
        # Bit 0 of each byte: the byte differs; then of each pixel's first byte: the pixel.
        difference |= difference >> 4
        difference |= difference >> 2
        difference |= difference >> 1
        difference &= self.byte_ones
        return (difference | difference >> 8 | difference >> 16) & self.pixel_ones

    def foreign(self, shot, before, after):
        return (self._differing_pixels(shot ^ self.values[before]) &
                self._differing_pixels(shot ^ self.values[after])).bit_count()


def watch_show(wine, frames, shown, seconds):
    """Screenshots of a show of `frames` in turn, starting at frame `shown`, for
    `seconds`: ([(time, index of the frame shown or None, the screen's hash)],
    [(time, pixels of neither the frame before nor the frame after)])."""
    mix = FrameMix(frames)
    seen, foreign = [], []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        moment = time.monotonic()
        shot = FrameMix.value(screenshot(wine))
        index = next((i for i, value in enumerate(mix.values) if shot == value), None)
        if index is None:
            pixels = mix.foreign(shot, shown, (shown + 1) % len(frames))
            if pixels:
                foreign.append((moment, pixels))
        else:
            shown = index
        seen.append((moment, index, hash(shot)))
    return seen, foreign


def resting_unknown_frames(seen, seconds):
    """[(from, to)] where the screen held one unknown frame for at least `seconds`: a
    picture left unfinished stays until the next picture step, a picture interval later,
    while a pause in the middle of an effect (or a player slowed down by a loaded
    machine) is much shorter."""
    rests, start = [], 0
    for i in range(1, len(seen) + 1):
        if i < len(seen) and seen[i][1] is None and seen[i][2] == seen[start][2]:
            continue
        if seen[start][1] is None and seen[i - 1][0] - seen[start][0] >= seconds:
            rests.append((seen[start][0], seen[i - 1][0]))
        start = i
    return rests


def changes(seen):
    """[(time, frame index)] where the frame on the screen became another known one."""
    return [(latest, index) for _, latest, index in change_windows(seen)]


def change_windows(seen):
    """[(earliest, latest, frame index)] for each change to another known frame: it
    happened after `earliest` (the last screenshot of the frame before) and by `latest`
    (the first screenshot of the new one)."""
    result, shown, last_seen = [], None, None
    for moment, index, *_ in seen:
        if index is not None and index != shown:
            result.append((last_seen, moment, index))
            shown = index
        if index == shown and index is not None:
            last_seen = moment
    return result


def temporary_files(wine):
    return sorted(str(p) for p in (wine.prefix / "drive_c").rglob("SS*.tmp"))


def start_saver(wine, saver):
    process = wine.start(saver, "/s")
    window = wine.driver.wait_window(cls=SAVER_CLASS, timeout=15)
    assert window is not None, "no saver window appeared"
    return process


def stop_saver(wine, process):
    wine.driver.keys("ESC")
    assert process.wait(timeout=15) == 0


def defaults(**values):
    settings = {"redraw_speed": 60, "resize": 0, "use_effects": 0, "shuffle": 0}
    settings.update(values)
    return settings


# -------------------------------------------------------------------------------- tests

def test_picture_is_centred_unscaled_over_the_background_colour(wine, build_saver, media,
                                                                programs):
    jpeg = make_jpeg(media, "centred", 800, 600, 1)
    saver = build_saver({"name": "PictureCentred", "title": "t", "background": "#3060A0",
                         "pictures": [jpeg.name], "defaults": defaults()})
    frame = expected_frame(converted_rows(programs, jpeg), "#3060A0", 112, 84)
    process = start_saver(wine, saver)
    try:
        if wait_for_frame(wine, [frame]) is None:
            rows = screenshot(wine)
            inside = differing_pixels(rows, frame, 112, 84, 912, 684)
            total = differing_pixels(rows, frame)
            pytest.fail(f"{inside} pixels differ inside (112, 84, 912, 684), "
                        f"{total - inside} in the background around it")
        assert process.running()
    finally:
        stop_saver(wine, process)
    assert temporary_files(wine) == []


def test_with_resize_a_640x480_picture_fills_the_screen(wine, build_saver, media):
    colours = [(220, 30, 30), (30, 200, 40), (40, 50, 210), (230, 230, 230)]
    jpeg = quadrant_jpeg(media, "small", 640, 480, colours)
    saver = build_saver({"name": "PictureResized", "title": "t", "background": "#FF00FF",
                         "pictures": [jpeg.name], "defaults": defaults(resize=1)})
    process = start_saver(wine, saver)
    try:
        deadline = time.monotonic() + 10
        while True:
            rows = screenshot(wine)
            corners = [rows[2][6:9], rows[2][-9:-6], rows[-3][6:9], rows[-3][-9:-6]]
            if all(abs(c[2 - k] - colours[i][k]) <= 12 for i, c in enumerate(corners)
                   for k in range(3)) or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for i, corner in enumerate(corners):
            assert all(abs(corner[2 - k] - colours[i][k]) <= 12 for k in range(3)), (i, corner)
        background = bgr("#FF00FF")
        assert not any(row[x:x + 3] == background for row in rows[::7]
                       for x in range(0, len(row), 3)), "the background shows around the picture"
        # The quadrants meet in the middle of the screen: the picture is scaled by 1.6.
        assert abs(rows[380][3 * 505 + 2] - colours[0][0]) <= 12
        assert abs(rows[388][3 * 518 + 2] - colours[3][0]) <= 12
    finally:
        stop_saver(wine, process)


def ppm_pixels(command):
    """The picture an ImageMagick command writes as a binary PPM to its standard output:
    (width, rows of (R, G, B) tuples)."""
    data = subprocess.run(command, check=True, capture_output=True,
                          timeout=harness.DEFAULT_TIMEOUT).stdout
    fields = data.split(maxsplit=3)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[-width * height * 3:]  # after the header's one blank
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def test_an_adobe_rgb_photo_shows_in_its_colours_not_its_raw_values(wine, build_saver, media):
    """A camera's Adobe RGB picture on the screen has the colours of ImageMagick's
    colour-managed conversion to sRGB, not its raw values (which look washed out)."""
    jpeg = quadrant_jpeg(media, "adobe", 640, 480,
                         [(200, 40, 40), (40, 170, 60), (40, 60, 190), (190, 190, 50)])
    subprocess.run(["convert", str(jpeg), "-profile", "/usr/share/color/icc/colord/AdobeRGB1998.icc",
                    "-quality", "95", str(jpeg)], check=True, timeout=harness.DEFAULT_TIMEOUT)
    managed = ppm_pixels(["convert", str(jpeg), "-profile", "/usr/share/color/icc/sRGB.icc",
                          "-depth", "8", "ppm:-"])
    raw = ppm_pixels(["convert", str(jpeg), "+profile", "*", "-depth", "8", "ppm:-"])
    inside = [(120, 160), (120, 480), (360, 160), (360, 480)]  # (row, column) in each quadrant
    expected = [managed[y][x] for y, x in inside]
    assert all(max(abs(a - b) for a, b in zip(expected[i], raw[y][x])) > 20
               for i, (y, x) in enumerate(inside)), (expected, [raw[y][x] for y, x in inside])

    saver = build_saver({"name": "PictureAdobeRgb", "title": "t", "pictures": [jpeg.name],
                         "defaults": defaults(resize=1)})
    process = start_saver(wine, saver)
    try:
        deadline = time.monotonic() + 10
        while True:
            rows = screenshot(wine)
            # The picture fills the screen, scaled by 1.6: each quadrant's middle.
            shown = [tuple(rows[int(y * 1.6)][3 * int(x * 1.6) + 2 - k] for k in range(3))
                     for y, x in inside]
            if all(max(abs(a - b) for a, b in zip(shown[i], expected[i])) <= 6 for i in range(4)) \
                    or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        assert all(max(abs(a - b) for a, b in zip(shown[i], expected[i])) <= 6 for i in range(4)), \
            (shown, expected)
    finally:
        stop_saver(wine, process)


def test_after_each_effect_the_screen_is_exactly_the_frame(wine, build_saver, media, programs):
    # Three pictures in turn: an effect that left its frame unfinished would leave pixels
    # of the picture before that the next effect's screenshots show beside two others,
    # and the unfinished frame would rest on the screen for a whole picture interval.
    pictures = [make_jpeg(media, "first", 800, 600, 2), make_jpeg(media, "second", 1024, 768, 3),
                make_jpeg(media, "third", 640, 480, 10)]
    saver = build_saver({"name": "PictureEffects", "title": "t", "background": "#204020",
                         "pictures": [jpeg.name for jpeg in pictures],
                         "defaults": defaults(redraw_speed=3, use_effects=1)})
    frames = [expected_frame(converted_rows(programs, jpeg), "#204020",
                             (SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
              for jpeg, (width, height) in zip(pictures, [(800, 600), (1024, 768), (640, 480)])]
    process = start_saver(wine, saver)
    try:
        first = wait_for_frame(wine, frames, timeout=15)
        assert first is not None, "no finished frame appeared"
        seen, foreign = watch_show(wine, frames, first, 24)
        assert process.running()
    finally:
        stop_saver(wine, process)
    assert foreign == [], "pixels of neither the frame before nor the frame after an effect"
    # An unfinished frame rests a whole interval (3 s); a loaded machine can hold one step
    # of an effect for a second or more, but not for two.
    assert resting_unknown_frames(seen, 2.0) == [], "a frame stayed unfinished after an effect"
    shown = changes(seen)
    assert len(shown) >= 3, f"the pictures changed only {len(shown)} times: {shown}"
    assert [index for _, index in shown] == [(first + i) % 3 for i in range(len(shown))]


def test_pictures_change_every_redraw_speed_seconds(wine, build_saver, media, programs):
    first = make_jpeg(media, "one", 800, 600, 4)
    second = make_jpeg(media, "two", 800, 600, 5)
    saver = build_saver({"name": "PictureInterval", "title": "t", "background": "#000000",
                         "pictures": [first.name, second.name],
                         "defaults": defaults(redraw_speed=2)})
    frames = [expected_frame(converted_rows(programs, jpeg), "#000000", 112, 84)
              for jpeg in (first, second)]
    process = start_saver(wine, saver)
    try:
        assert wait_for_frame(wine, frames, timeout=15) == 0, "the first picture comes first"
        seen = watch(wine, frames, 9)
        assert process.running()
    finally:
        stop_saver(wine, process)
    windows = change_windows(seen)
    assert [index for _, _, index in windows][:4] == [0, 1, 0, 1][:len(windows)]
    # The first change seen (to the first picture) has no frame before it in `seen`.
    pairs = list(zip(windows[1:], windows[2:]))
    assert len(pairs) >= 2, windows
    for (earliest1, latest1, _), (earliest2, latest2, _) in pairs:
        # The time between two changes lies between these bounds, however coarse the
        # screenshots were: one interval of 2 s plus the step itself.
        shortest, longest = earliest2 - latest1, latest2 - earliest1
        assert longest >= 1.95 and shortest <= 2.5, (shortest, longest)


def test_a_picture_shows_from_a_long_temporary_directory(wine, build_saver, media, programs):
    # The picture's JPEG and bitmap go to the temporary directory; with this one their
    # paths are longer than the 128 characters of a path that OpenFile keeps.
    folders = [f"temporary-folder-with-a-long-name-{i}" for i in range(4)]
    temp = wine.prefix / "drive_c" / Path(*folders)
    temp.mkdir(parents=True)
    windows_temp = "C:\\" + "\\".join(folders)
    assert len(windows_temp + "\\SSB1234.tmp") > 128
    for name in ("TEMP", "TMP"):
        wine.reg_add(r"HKCU\Environment", name, windows_temp, kind="REG_SZ")
    jpeg = make_jpeg(media, "deep", 800, 600, 9)
    media.midi("piece.mid")
    saver = build_saver({"name": "PictureDeepTemp", "title": "t", "background": "#102040",
                         "pictures": [jpeg.name], "music": ["piece.mid"],
                         "defaults": defaults()})
    frame = expected_frame(converted_rows(programs, jpeg), "#102040", 112, 84)
    process = start_saver(wine, saver)
    try:
        shown = wait_for_frame(wine, [frame], timeout=15)
        # The saver's temporary files are made there: the MIDI piece's, made on the first
        # music tick, stays while the saver runs.
        deadline = time.monotonic() + 5
        while not (made := [p.name for p in temp.glob("SS*.tmp")]) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert process.running()
    finally:
        stop_saver(wine, process)
    assert shown == 0, "the picture did not appear"
    assert len(made) == 1, made
    assert list(temp.iterdir()) == []


def picture_ranges(path):
    """[(start, end)] of the JPEG bytes of each picture record of a saver."""
    data = path.read_bytes()
    offset = struct.unpack_from("<I", data, len(data) - 8)[0]
    ranges = []
    while data[offset] == 0x2A and data[offset + 1] != 0:
        value, end, length = struct.unpack_from("<iii", data, offset + 4)
        if data[offset + 1] == harness.KIND_PICTURE:
            ranges.append((value, end))
        offset += 24 + max(length, 0)
    return ranges


def test_a_damaged_picture_between_two_good_ones_is_skipped(wine, build_saver, media,
                                                            programs):
    first = make_jpeg(media, "good1", 800, 600, 6)
    damaged = make_jpeg(media, "damaged", 800, 600, 7)
    last = make_jpeg(media, "good2", 800, 600, 8)
    saver = build_saver({"name": "PictureDamaged", "title": "t", "background": "#400000",
                         "pictures": [first.name, damaged.name, last.name],
                         "defaults": defaults(redraw_speed=1)})
    # The builder refuses a damaged JPEG, so the packaged copy is damaged afterwards:
    # its bytes become text, which libjpeg refuses as no JPEG at all.
    start, end = picture_ranges(saver)[1]
    data = bytearray(saver.read_bytes())
    data[start:end] = (b"no picture here " * (end - start))[:end - start]
    saver.write_bytes(bytes(data))
    frames = [expected_frame(converted_rows(programs, jpeg), "#400000", 112, 84)
              for jpeg in (first, last)]

    process = start_saver(wine, saver)
    try:
        assert wait_for_frame(wine, frames, timeout=15) == 0
        seen = watch(wine, frames, 6)
        assert process.running(), "the damaged picture ended the saver"
    finally:
        stop_saver(wine, process)
    shown = [index for _, index in changes(seen)]
    assert 1 in shown, "the good picture after the damaged one never appeared"
    assert stable_unknown_frames(seen) == [], \
        "something other than the two good pictures stayed on the screen"
    assert temporary_files(wine) == [], "SSJ or SSB files were left"


def test_a_saver_without_pictures_draws_nothing_and_leaves_nothing(wine, build_saver, media):
    saver = build_saver({"name": "PictureNone", "title": "t", "background": "#FF8000",
                         "defaults": defaults(redraw_speed=1)})
    process = start_saver(wine, saver)
    try:
        time.sleep(2.5)
        rows = screenshot(wine)
        assert process.running()
        assert temporary_files(wine) == []
    finally:
        stop_saver(wine, process)
    assert not any(bgr("#FF8000") in row for row in rows), "the background colour was drawn"
    assert temporary_files(wine) == []
