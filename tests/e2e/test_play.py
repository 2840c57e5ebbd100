"""The Linux player (`kaleidra play`, `kaleidra-hack`) on a private Xvfb display with
SDL's X11 driver and its disk audio driver, which writes what plays to a file: the
pictures where the Windows player puts them, the frame after an effect, clips and MIDI
music in the audio file, the hack in a window it is given, a damaged package refused."""

import array
import ctypes
import os
import re
import subprocess
import time

import pytest

import harness
from test_pictures import SCREEN, converted_rows, defaults, expected_frame, make_jpeg

RATE = 44100


def hack_program(programs):
    return harness.Programs.require(os.environ.get("KALEIDRA_HACK", programs.dist / "bin" / "kaleidra-hack"),
                                    "kaleidra-hack")


def play_env(display, tmp_path):
    env = dict(os.environ, DISPLAY=display.name, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=str(tmp_path / "audio.raw"), HOME=str(tmp_path / "home"),
               XDG_CONFIG_HOME=str(tmp_path / "home" / ".config"))
    # The sanitizer build of the builder runs here; SDL and X11 keep allocations to the end.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    (tmp_path / "home").mkdir(exist_ok=True)
    return env


def start(command, env):
    return subprocess.Popen([str(c) for c in command], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(process, timeout=30):
    out, err = process.communicate(timeout=timeout)
    return process.returncode, out, err


def screen_rows(display):
    """The screen as top-down rows of B, G, R bytes, as the Wine tests compare them."""
    ppm = subprocess.run(["import", "-display", display.name, "-window", "root", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True, timeout=harness.DEFAULT_TIMEOUT).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width, height = int(match.group(1)), int(match.group(2))
    data = ppm[match.end():]
    rows = []
    for y in range(height):
        rgb = data[3 * width * y:3 * width * (y + 1)]
        bgr = bytearray(rgb)
        bgr[0::3], bgr[2::3] = rgb[2::3], rgb[0::3]
        rows.append(bytes(bgr))
    return rows


def wait_for(display, frames, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rows = screen_rows(display)
        for index, frame in enumerate(frames):
            if rows == frame:
                return index
        time.sleep(0.05)
    return None


def samples(tmp_path):
    return array.array("h", (tmp_path / "audio.raw").read_bytes())


def test_pictures_appear_where_the_windows_player_puts_them(display, build_saver, media, programs, tmp_path):
    small = make_jpeg(media, "small", 800, 600, 1)
    large = make_jpeg(media, "large", 1200, 900, 2)
    saver = build_saver({"name": "PlayPlaces", "background": "#3060A0", "pictures": [small.name, large.name],
                         "defaults": defaults(redraw_speed=2)})
    frames = [expected_frame(converted_rows(programs, small), "#3060A0", 112, 84),
              expected_frame(converted_rows(programs, large), "#3060A0", 0, 0)]
    process = start([programs.builder, "play", saver, "--fullscreen", "--seconds", "8"], play_env(display, tmp_path))
    try:
        assert wait_for(display, frames[:1], 6) == 0, "the centred picture did not appear pixel for pixel"
        assert wait_for(display, frames[1:], 6) == 0, "the larger picture did not appear cut off at (0, 0)"
    finally:
        code, _, err = finish(process)
    assert code == 0, err


def test_an_effect_ends_on_the_full_frame(display, build_saver, media, programs, tmp_path):
    first = make_jpeg(media, "first", 800, 600, 3)
    second = make_jpeg(media, "second", 1024, 768, 4)
    saver = build_saver({"name": "PlayEffects", "background": "#204020", "pictures": [first.name, second.name],
                         "defaults": defaults(redraw_speed=1, use_effects=1)})
    frames = [expected_frame(converted_rows(programs, first), "#204020", 112, 84),
              expected_frame(converted_rows(programs, second), "#204020", 0, 0)]
    process = start([programs.builder, "play", saver, "--fullscreen", "--seconds", "25", "--seed", "7"],
                    play_env(display, tmp_path))
    try:
        first = wait_for(display, frames, 20)
        assert first is not None, "no finished frame appeared"
        other = 1 - first
        assert wait_for(display, [frames[other]], 20) == 0, "a frame stayed unfinished after its effect"
    finally:
        process.terminate()
        finish(process)


def test_a_clip_reaches_the_audio_device_sample_for_sample(display, build_saver, media, programs, tmp_path):
    clip = media.folder / "clip.wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(clip), "synth", "0.7", "sine",
                    "300-900", "vol", "0.5"], check=True)
    picture = make_jpeg(media, "p", 64, 48, 5)
    saver = build_saver({"name": "PlayClip", "pictures": [picture.name], "sounds": [clip.name],
                         "defaults": defaults(sound_pause=1)})
    code, _, err = finish(start([programs.builder, "play", saver, "--window", "320x240", "--seconds", "3"],
                                play_env(display, tmp_path)))
    assert code == 0, err
    played = (tmp_path / "audio.raw").read_bytes()
    wave = clip.read_bytes()[44:]
    at = played.find(wave[:4096])
    assert at >= 0 and at % 4 == 0, "the clip's samples are not in what played"
    assert played[at:at + len(wave)] == wave


def test_a_clip_of_a_low_rate_is_heard_at_its_length_in_both_channels(display, build_saver, media, programs,
                                                                      tmp_path):
    # 8-bit mono at 8000 Hz, converted to 44.1 kHz stereo in pieces as the mixer plays it.
    clip = media.folder / "low.wav"
    seconds = 0.6
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "8", str(clip), "synth", str(seconds), "sine", "440",
                    "vol", "0.5"], check=True)
    picture = make_jpeg(media, "p", 64, 48, 5)
    saver = build_saver({"name": "PlayLow", "pictures": [picture.name], "sounds": [clip.name],
                         "defaults": defaults(sound_pause=2)})
    code, _, err = finish(start([programs.builder, "play", saver, "--window", "320x240", "--seconds", "3"],
                                play_env(display, tmp_path)))
    assert code == 0, err
    samples = array.array("h", (tmp_path / "audio.raw").read_bytes())
    left, right = samples[0::2], samples[1::2]
    assert left == right, "a mono clip plays the same on both sides"
    loud = [i for i, sample in enumerate(left) if abs(sample) > 4000]
    assert loud, "the clip did not play"
    # The first play: from its first loud frame to the last one before a gap of 0.2 s.
    end = loud[0]
    for i in loud:
        if i - end > 0.2 * RATE:
            break
        end = i
    heard = (end - loud[0]) / RATE
    assert abs(heard - seconds) < 0.02, f"the clip sounded for {heard:.3f} s"


def test_an_mp3_track_reaches_the_audio_device_as_kaleidra_decode_gives_it(display, build_saver, media, programs,
                                                                          tmp_path):
    source = media.folder / "track.wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(source), "synth", "2.5", "sine",
                    "200-800", "sine", "330", "vol", "0.4"], check=True)
    track = media.folder / "track.mp3"
    subprocess.run(["lame", "--quiet", "-b", "128", str(source), str(track)], check=True)
    decoded = tmp_path / "decoded.wav"
    subprocess.run([str(programs.builder), "decode", str(track), str(decoded)], check=True, capture_output=True)
    picture = make_jpeg(media, "p", 64, 48, 10)
    saver = build_saver({"name": "PlayTrack", "pictures": [picture.name], "tracks": [track.name],
                         "defaults": defaults()})
    code, _, err = finish(start([programs.builder, "play", saver, "--window", "320x240", "--seconds", "5"],
                                play_env(display, tmp_path)))
    assert code == 0, err
    played = (tmp_path / "audio.raw").read_bytes()
    wave = decoded.read_bytes()[44:]
    # Found by a stretch from its middle, then compared whole from its first sample.
    middle = len(wave) // 2 // 4 * 4
    at = played.find(wave[middle:middle + 8192])
    assert at >= 0, "the track's samples are not in what played"
    begin = at - middle
    assert begin >= 0 and played[begin:begin + len(wave)] == wave


def midi_onsets(programs, piece):
    """Seconds of each note-on after the first, from `kaleidra midi-dump`."""
    dump = subprocess.run([str(programs.builder), "midi-dump", str(piece)], check=True, capture_output=True,
                          text=True).stdout
    division = int(re.search(r"\((\d+) ticks per quarter note\)", dump).group(1))
    tempo, seconds, onsets = 500000, 0.0, []
    for line in dump.splitlines():
        match = re.match(r"\s+delta (\d+) stream \d+ (.*)", line)
        if not match:
            continue
        seconds += int(match.group(1)) * tempo / 1e6 / division
        what = match.group(2)
        if what.startswith("tempo"):
            tempo = int(what.split()[1])
        elif re.match(r"event 9[0-9A-F] [0-9A-F]{2} (?!00)", what):
            onsets.append(seconds)
    return [t - onsets[0] for t in onsets]


def audio_onsets(pcm, window=0.005):
    """Seconds of each attack after the first in one channel: the first window loud
    again after a quiet one (the test's notes are apart)."""
    step = int(RATE * window)
    peaks = [max((abs(v) for v in pcm[k:k + step]), default=0) for k in range(0, len(pcm), step)]
    onsets, quiet = [], True
    for i in range(1, len(peaks)):
        if quiet and peaks[i] > 400:
            onsets.append(i * window)
            quiet = False
        elif peaks[i] < 150:
            quiet = True
    return [t - onsets[0] for t in onsets] if onsets else []


def test_midi_music_is_audible_with_its_notes_on_time(display, build_saver, media, programs, tmp_path):
    abc = media.folder / "tune.abc"
    abc.write_text("X:1\nT:t\nM:4/4\nL:1/8\nQ:1/4=120\nK:C\nc z e z g z c' z |\n")
    piece = media.folder / "tune.mid"
    subprocess.run(["abc2midi", str(abc), "-o", str(piece)], check=True, capture_output=True)
    picture = make_jpeg(media, "p", 64, 48, 6)
    saver = build_saver({"name": "PlayMidi", "pictures": [picture.name], "music": [piece.name],
                         "defaults": defaults()})
    code, _, err = finish(start([programs.builder, "play", saver, "--window", "320x240", "--seconds", "4.5"],
                                play_env(display, tmp_path)))
    assert code == 0, err
    pcm = samples(tmp_path)
    left = pcm[0::2]
    assert max(abs(v) for v in left) > 1000, "the piece is silent"
    expected = midi_onsets(programs, piece)
    heard = audio_onsets(left)[:len(expected)]
    assert len(heard) == len(expected), f"heard {heard}, expected {expected}"
    for want, got in zip(expected, heard):
        assert abs(want - got) < 0.03, f"a note at {got:.3f} s instead of {want:.3f} s"


def x_window(display, width, height):
    """A window of our own on the display (as xscreensaver makes one), mapped at (100, 80)."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                         ctypes.c_ulong]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    connection = xlib.XOpenDisplay(display.name.encode())
    assert connection, "cannot connect to the display"
    window = xlib.XCreateSimpleWindow(connection, xlib.XDefaultRootWindow(connection), 100, 80, width, height,
                                      0, 0, 0)
    xlib.XMapWindow(connection, window)
    xlib.XSync(connection, 0)
    return xlib, connection, window


def test_the_hack_draws_into_the_window_it_is_given(display, build_saver, media, programs, tmp_path):
    picture = make_jpeg(media, "p", 200, 150, 7)
    saver = build_saver({"name": "PlayHack", "background": "#A03020", "pictures": [picture.name],
                         "defaults": defaults()})
    xlib, connection, window = x_window(display, 400, 300)
    env = play_env(display, tmp_path)
    env["XSCREENSAVER_WINDOW"] = hex(window)
    process = start([hack_program(programs), "--seconds", "4", saver], env)
    try:
        width, height, rows = converted_rows(programs, picture)
        deadline, seen = time.monotonic() + 8, False
        while not seen and time.monotonic() < deadline:
            screen = screen_rows(display)
            # The picture centred in the 400 x 300 window at (100, 80), the background around it.
            top, left = 80 + (300 - height) // 2, 100 + (400 - width) // 2
            seen = all(screen[top + y][3 * left:3 * (left + width)] == rows[y] for y in range(height)) and \
                screen[81][3 * 101:3 * 102] == bytes((0x20, 0x30, 0xA0))
            time.sleep(0.1)
        assert seen, "the hack did not draw the picture into the given window"
    finally:
        code, _, err = finish(process)
        xlib.XCloseDisplay(connection)
    assert code == 0, err


def test_input_ends_the_player_as_on_windows_but_not_the_hack(display, build_saver, media, programs, tmp_path):
    picture = make_jpeg(media, "p", 64, 48, 11)
    saver = build_saver({"name": "PlayInput", "pictures": [picture.name], "defaults": defaults()})
    env = play_env(display, tmp_path)

    def xdotool(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, timeout=harness.DEFAULT_TIMEOUT)

    xdotool("mousemove", "500", "400")
    for ending in (("key", "a"), ("mousemove_relative", "--", "4", "4"), ("click", "1")):
        process = start([programs.builder, "play", saver, "--fullscreen", "--seconds", "20"], env)
        time.sleep(1.5)
        xdotool("mousemove_relative", "--", "2", "1")  # within the slack: nothing happens
        time.sleep(0.5)
        assert process.poll() is None, "a move of 3 pixels ended the player"
        xdotool(*ending)
        assert finish(process, timeout=5)[0] == 0, ending
    hack = start([hack_program(programs), "--seconds", "3", saver], env)
    time.sleep(1.5)
    xdotool("key", "a")
    assert hack.poll() is None, "a key ended the hack"
    assert finish(hack, timeout=10)[0] == 0


def test_a_damaged_package_prints_the_package_error(display, build_saver, media, programs, tmp_path):
    picture = make_jpeg(media, "p", 64, 48, 8)
    saver = build_saver({"name": "PlayDamaged", "pictures": [picture.name]})
    data = bytearray(saver.read_bytes())
    data[-1] ^= 0xFF  # the trailer's two offsets disagree
    saver.write_bytes(bytes(data))
    for command in ([programs.builder, "play", saver, "--seconds", "2"], [hack_program(programs), saver]):
        code, _, err = finish(start(command, play_env(display, tmp_path)))
        assert code == 1
        assert "Corrupted scr file (pointer)!" in err


def test_settings_come_from_the_settings_file(display, build_saver, media, programs, tmp_path):
    picture = make_jpeg(media, "p", 64, 48, 9)
    saver = build_saver({"name": "PlaySettings", "pictures": [picture.name],
                         "defaults": defaults(redraw_speed=20)})
    env = play_env(display, tmp_path)
    folder = tmp_path / "home" / ".config" / "kaleidra"
    folder.mkdir(parents=True)
    (folder / "PlaySettings.toml").write_text("redraw_speed = 7\nshuffle = true\n")
    code, out, err = finish(start([programs.builder, "play", saver, "--settings"], env))
    assert code == 0, err
    assert "redraw_speed = 7" in out and "shuffle = 1" in out and "use_effects = 0" in out
    # A file that is not valid is refused whole, each problem as the builder reports a
    # manifest's, through the same TOML reader and its limits.
    settings_file = folder / "PlaySettings.toml"
    cases = [
        (b"redraw_sped = 7\nmute = \"yes\"\n",
         [f"{settings_file}:2:8: key 'mute': expected an integer or a boolean, got a string",
          f"{settings_file}:1:1: key 'redraw_sped': unknown setting; the settings are redraw_speed, "]),
        (b"[defaults]\nmute = 1\n",
         [f"{settings_file}:1:2: key 'defaults': a table; the settings stand on their own; "
          "write them at the top of the file, without a [defaults] line"]),
        (b"mute = " + b"[" * 40 + b"\n", [f"{settings_file}:1:40: arrays and tables nested more than 32 deep"]),
        (b"mute = 0b" + b"1" * 63 + b"\n", [f"{settings_file}:1:8: a binary integer of more than 62 digits"]),
        (b"mute = \"\xff\"\n", [f"{settings_file}:1:9: not UTF-8 text (byte 0xFF); save the settings file as UTF-8"]),
        (b"mute = 4294967296\n", [f"{settings_file}:1:8: key 'mute': out of the 32-bit range"]),
        (b"mute = [\n", [f"{settings_file}:2:1: not valid TOML: "]),
    ]
    for content, expected in cases:
        settings_file.write_bytes(content)
        code, out, err = finish(start([programs.builder, "play", saver, "--settings"], env))
        assert code == 1 and out == "", (content, err)
        for line in expected:
            assert line in err, (content, err)


def test_a_tampered_name_reads_no_settings_file_outside_the_folder(display, build_saver, media, programs,
                                                                   tmp_path):
    picture = make_jpeg(media, "p", 64, 48, 9)
    saver = build_saver({"name": "PlayEscapedName", "pictures": [picture.name],
                         "defaults": defaults(redraw_speed=20)})
    # $XDG_CONFIG_HOME/kaleidra/../../evil.toml: a file of the user's that the name points at.
    harness.replace_text_payload(saver, harness.KIND_NAME, b"../../evil")
    env = play_env(display, tmp_path)
    (tmp_path / "home" / "evil.toml").write_text("redraw_speed = 7\n")
    code, out, err = finish(start([programs.builder, "play", saver, "--settings"], env))
    assert code == 0, err
    assert "redraw_speed = 20" in out
    assert "the saver's name may not contain a path separator" in err and "no settings file is read" in err
