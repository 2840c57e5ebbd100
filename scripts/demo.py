#!/usr/bin/env python3
"""The demo behind `make demo`: makes the demo's media, builds out/demo/Demo.scr and
Demo.exe from demo/demo.toml, and shows the product under Wine with nobody at the
keyboard: the full-screen saver (a screenshot per picture, the effects seen between
pictures, the sound that reached the wave device), the settings dialog, the preview in a
host window, the unattended installation, the installed saver and its removal. It writes
out/demo/report.txt (and report.json) and prints the report.

It runs on the user's display when DISPLAY is set, else on a virtual one (Xvfb), and uses
the Wine harness of the end-to-end tests (tests/e2e/harness.py); tests/e2e/test_demo.py
runs the same code for a few seconds and checks the report.

    scripts/demo.py [--out DIR] [--seconds S] [--virtual-display]
"""

import argparse
import ctypes
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import tomllib
import wave
import zlib
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402

SAVER_CLASS = "WindowsScreenSaverClass"
PREVIEW_HOST_CLASS = "KaleidraE2EPreviewHost"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SETTINGS_KEY = r"HKCU\Software\Kaleidra"
CANCEL = 2007  # the settings dialog's Cancel button

# A picture counts as shown once the screen has not changed for this long: no effect
# pauses that long between its copies.
STABLE_SECONDS = 0.3
# Frames kept of one transition for telling its effect (each a full screenshot).
TRANSITION_FRAMES = 12

EFFECTS = {
    "FineDissolve": "3-pixel squares in scattered order, without pauses",
    "MediumDissolve": "9-pixel squares in scattered order",
    "CoarseDissolve": "15-pixel squares in scattered order",
    "RainReveal": "rows from the top with drops falling ahead of them",
    "StaggeredRows": "rows of squares from the top, staggered in threes",
    "RippleReveal": "a disc growing from the centre with sparks ahead of it",
    "GrowingSquare": "a square growing from the centre",
    "ScatteredStrips": "8-pixel columns in scattered order",
    "ClockSweep": "a hand sweeping round the centre",
}


class DemoError(RuntimeError):
    """A step of the demo could not be done at all (a tool or a build failed)."""


# ------------------------------------------------------------------------------ helpers

def run(*command, timeout=120, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise DemoError(f"{' '.join(map(str, command))} failed ({done.returncode}): "
                        f"{done.stderr.strip() or done.stdout.strip()}")
    return done.stdout


def write_png(path, rgb):
    """Writes an (height, width, 3) uint8 array as a PNG file."""
    height, width, _ = rgb.shape
    rows = np.zeros((height, 1 + 3 * width), dtype=np.uint8)  # filter byte 0 on each row
    rows[:, 1:] = rgb.reshape(height, 3 * width)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                           + chunk(b"IDAT", zlib.compress(rows.tobytes(), 6))
                           + chunk(b"IEND", b""))


def read_bmp(path):
    """A 24- or 32-bit uncompressed BMP as an (height, width, 3) RGB array, rows top down."""
    data = Path(path).read_bytes()
    if data[:2] != b"BM":
        raise DemoError(f"{path} is no BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    step = bits // 8
    stride = (width * step + 3) & ~3
    pixels = np.frombuffer(data, dtype=np.uint8, count=stride * abs(height), offset=offset)
    pixels = pixels.reshape(abs(height), stride)[:, :width * step].reshape(abs(height), width, step)
    if height > 0:
        pixels = pixels[::-1]
    return pixels[:, :, 2::-1].copy()


def read_ppm(path):
    """A binary PPM file (maxval 255, a one-line header) as an RGB array."""
    data = Path(path).read_bytes()
    magic, width, height, maxval = data.split(maxsplit=4)[:4]
    if magic != b"P6" or maxval != b"255":
        raise DemoError(f"{path}: not a PPM file this reads")
    width, height = int(width), int(height)
    pixels = np.frombuffer(data[len(data) - width * height * 3:], dtype=np.uint8)
    return pixels.reshape(height, width, 3)


def seconds_text(value):
    return f"{value:.1f} s"


def signed(code):
    """A 32-bit exit code as the signed number a program returns (-1, not 4294967295)."""
    return code - 2 ** 32 if code is not None and code >= 2 ** 31 else code


class Started:
    """A program started through the driver's `run`, so that its whole exit code is
    known when it ends. `program` is a Windows path."""

    def __init__(self, wine, program, *args, timeout=120):
        self.process = wine.start(wine.programs.driver, "run", "--timeout", str(int(timeout * 1000)),
                                  "--", program, *args)

    def running(self):
        return self.process.running()

    def wait(self, timeout=harness.DEFAULT_TIMEOUT):
        """The program's exit code (signed), or None when the driver had to end it."""
        self.process.wait(timeout)
        for line in self.process.stdout.splitlines():
            if line.startswith('{"exit"'):
                end = json.loads(line)
                return None if end["terminated"] else signed(end["exit"])
        return None

    def stop(self, timeout=10):
        try:
            return self.wait(timeout)
        except TimeoutError:
            self.process.kill()
            return None


# ------------------------------------------------------------------------------ screen

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """The X display's whole screen, read straight from the X server (XGetImage on the
    root window: about 10 ms for 1024 x 768), so that transitions can be watched."""

    ZPIXMAP, ALL_PLANES, LSB_FIRST = 2, 0xFFFFFFFF, 0

    def __init__(self, display_name):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XRootWindow.restype = ctypes.c_ulong
        x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise DemoError(f"cannot open the X display {display_name}")
        screen = x.XDefaultScreen(self.display)
        self.root = x.XRootWindow(self.display, screen)
        self.width = x.XDisplayWidth(self.display, screen)
        self.height = x.XDisplayHeight(self.display, screen)

    def grab(self, rect=None):
        """The screen (or rect = [left, top, right, bottom] of it) as an RGB array."""
        left, top, right, bottom = rect or (0, 0, self.width, self.height)
        left, top = max(0, left), max(0, top)
        right, bottom = min(self.width, right), min(self.height, bottom)
        pointer = self.x.XGetImage(self.display, self.root, left, top, right - left,
                                   bottom - top, self.ALL_PLANES, self.ZPIXMAP)
        if not pointer:
            raise DemoError("XGetImage failed")
        image = _XImage.from_address(pointer)
        try:
            if image.bits_per_pixel != 32 or image.byte_order != self.LSB_FIRST:
                raise DemoError(f"a {image.bits_per_pixel}-bit X screen is not read here")
            data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
            pixels = np.frombuffer(data, dtype=np.uint8).reshape(
                image.height, image.bytes_per_line // 4, 4)[:, :image.width]
            return pixels[:, :, 2::-1].copy()  # B, G, R, X in memory
        finally:
            self.x.XFree(ctypes.c_void_p(image.data))
            self.x.XFree(ctypes.c_void_p(pointer))

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


class UserDisplay:
    """The user's own X display (DISPLAY), used as it is and never closed."""

    def __init__(self, name):
        self.name = name

    def close(self):
        pass


def one_colour(rgb):
    flat = rgb.reshape(-1, 3)
    return bool((flat == flat[0]).all())


def distinct_colours(rgb):
    flat = rgb.reshape(-1, 3).astype(np.uint32)
    return int(np.unique((flat[:, 0] << 16) | (flat[:, 1] << 8) | flat[:, 2]).size)


# ------------------------------------------------------------------------------ effects

def grid_size(revealed, valid):
    """The largest of the effects' cell sizes whose aligned cells are each revealed
    whole or not at all (over the pixels that differ between the two pictures), or None."""
    height, width = revealed.shape
    for size in (15, 10, 9, 8, 6, 5, 3):
        rows, cols = height // size, width // size
        r = revealed[:rows * size, :cols * size].reshape(rows, size, cols, size).sum(axis=(1, 3))
        v = valid[:rows * size, :cols * size].reshape(rows, size, cols, size).sum(axis=(1, 3))
        touched = (r > 0).sum()
        mixed = ((r > 0) & (r < v)).sum()
        if touched and mixed <= 0.01 * touched:
            return size
    return None


def classify(old, new, frame):
    """The effect that leaves `frame` between the pictures `old` and `new`, with the share
    of the changing pixels it has revealed; (None, share) when it cannot be told."""
    valid = (old != new).any(axis=2)
    if valid.sum() < 1000:
        return None, 0.0
    revealed = (frame == new).all(axis=2) & valid
    share = float(revealed.sum() / valid.sum())
    if not 0.03 < share < 0.97:
        return None, share
    size = grid_size(revealed, valid)
    height, width = revealed.shape
    ys, xs = np.nonzero(revealed)
    if size == 15:
        return "CoarseDissolve", share
    if size == 9:
        return "MediumDissolve", share
    if size == 3:
        return "FineDissolve", share
    if size == 8:
        return "ScatteredStrips", share
    if size == 6:
        return "RainReveal", share
    if size == 10:
        # A centred square, or rows from the top.
        left, right, top, bottom = xs.min(), xs.max() + 1, ys.min(), ys.max() + 1
        inside = revealed[top:bottom, left:right].sum() / max(1, valid[top:bottom, left:right].sum())
        centred = abs((left + right) / 2 - width / 2) < 20 and abs((top + bottom) / 2 - height / 2) < 20
        return ("GrowingSquare" if centred and inside > 0.97 else "StaggeredRows"), share
    if size == 5:
        # A sweep is whole angles, revealed or not; a ripple is whole rings.
        cy, cx = height / 2, width / 2
        yy, xx = np.nonzero(valid)
        angle = (np.degrees(np.arctan2(yy - cy, xx - cx)) + 360) % 360
        hit = revealed[yy, xx]
        bins = np.bincount((angle // 10).astype(int), weights=hit, minlength=36)
        counts = np.bincount((angle // 10).astype(int), minlength=36)
        fractions = bins / np.maximum(counts, 1)
        whole = ((fractions > 0.9) | (fractions < 0.1)).mean()
        return ("ClockSweep" if whole > 0.85 else "RippleReveal"), share
    return None, share


def tell_effect(old, new, frames):
    """The effect most of the kept frames of one transition point to, and the frame that
    shows it best (the one nearest half revealed)."""
    votes, best = {}, None
    for frame in frames:
        effect, share = classify(old, new, frame)
        if effect:
            votes[effect] = votes.get(effect, 0) + 1
            if best is None or abs(share - 0.5) < abs(best[1] - 0.5):
                best = (frame, share)
    if not votes:
        return None, None
    return max(votes, key=votes.get), best[0]


# ------------------------------------------------------------------------------- media

def make_media(out, media_tool):
    """The demo's media, made on the spot in out/media: pictures and clips by our own
    generator, the melody by abc2midi, the track by the generator, sox (reverb, level)
    and lame. Answers the manifest to build from (a copy of demo/demo.toml beside them)."""
    media = out / "media"
    shutil.rmtree(media, ignore_errors=True)
    media.mkdir(parents=True)
    run(harness.Programs.require(media_tool, "the demo media generator"), media)
    for ppm in media.glob("*.ppm"):  # a picture the builder converts from another format
        write_png(ppm.with_suffix(".png"), read_ppm(ppm))
        ppm.unlink()
    run("abc2midi", REPO / "demo" / "melody.abc", "-o", media / "melody.mid")
    source, mixed = media / "track-source.wav", media / "track-mixed.wav"
    run("sox", "-q", "-D", source, mixed, "reverb", "35", "50", "70", "gain", "-n", "-4")  # -D: no dither, the same file every time
    run("lame", "--quiet", "-b", "112", mixed, media / "theme.mp3")
    source.unlink()
    mixed.unlink()
    for name in ("demo.toml", "readme.txt"):
        shutil.copyfile(REPO / "demo" / name, out / name)
    return out / "demo.toml"


def media_summary(media):
    files = sorted(p for p in media.iterdir() if p.is_file())
    return [{"file": p.name, "bytes": p.stat().st_size} for p in files]


def midi_seconds(path):
    """The length of a MIDI file in seconds (one tempo), read with midicsv."""
    division, tempo, last = 480, 500000, 0
    for line in run("midicsv", path).splitlines():
        fields = [f.strip() for f in line.split(",")]
        if len(fields) > 2 and fields[2] == "Header":
            division = int(fields[5])
        elif len(fields) > 3 and fields[2] == "Tempo":
            tempo = int(fields[3])
        if len(fields) > 1 and fields[1].isdigit():
            last = max(last, int(fields[1]))
    return last / division * tempo / 1e6


def wav_samples(path):
    with wave.open(str(path), "rb") as clip:
        return (clip.getframerate(), clip.getnchannels(),
                np.frombuffer(clip.readframes(clip.getnframes()), dtype="<i2"))


def write_wav(path, rate, channels, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.asarray(samples, dtype="<i2").tobytes())


# ------------------------------------------------------------------------------- sound

class SoundWatch:
    """The files the wave device records into, one per stream format
    (sound-RATE-CHANNELS.raw): when each began to grow after a pause, and for how long it
    grew. The recording device takes samples as fast as the program hands them over, so
    a stream may grow faster than it would play."""

    def __init__(self, folder):
        self.folder = folder
        self.sizes = {}
        self.onsets = {}  # file name -> [(seconds since start, byte offset)]
        self.growing = {}  # file name -> seconds during which it grew
        self.start = self.last_poll = time.monotonic()
        self.last_growth = {}

    def files(self):
        return sorted(self.folder.glob("sound-*-*.raw"))

    def poll(self):
        now = time.monotonic()
        for path in self.files():
            size = path.stat().st_size
            before = self.sizes.get(path.name, 0)
            if size > before:
                if now - self.last_growth.get(path.name, -10.0) > 0.25:
                    self.onsets.setdefault(path.name, []).append((now - self.start, before))
                else:
                    self.growing[path.name] = self.growing.get(path.name, 0.0) + now - self.last_poll
                self.last_growth[path.name] = now
            self.sizes[path.name] = size
        self.last_poll = now

    def settle(self, seconds=0.4, timeout=10):
        deadline = time.monotonic() + timeout
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            before = dict(self.sizes)
            self.poll()
            if self.sizes != before:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= seconds:
                break
            time.sleep(0.05)

    def heard(self):
        """Seconds of sound recorded so far, over all formats."""
        total = 0.0
        for path in self.files():
            rate, channels = self.format_of(path)
            total += path.stat().st_size / (2 * rate * channels)
        return total

    @staticmethod
    def format_of(path):
        _, rate, channels = path.stem.split("-")
        return int(rate), int(channels)


def split_clips(heard, clips):
    """The clips, in order, that make up `heard` (each clip plays whole, one after the
    other); the last may be cut off by the saver's end. [(name, samples heard)]."""
    found, position = [], 0
    while position < heard.size:
        for name, samples in clips:
            piece = heard[position:position + samples.size]
            if piece.size and np.array_equal(piece, samples[:piece.size]):
                found.append((name, piece.size))
                position += piece.size
                break
        else:
            found.append((None, heard.size - position))
            break
    return found


def track_plays(heard, samples):
    """The times `samples` (a decoded track) play over in `heard`, one after the other,
    the last perhaps cut short, with silence allowed between them (the output fills its
    last buffer up with it): [{seconds share of the track, same samples or not, largest
    difference}]."""
    if not samples.size:
        return []
    nonzero = np.flatnonzero(samples)
    lead = int(nonzero[0]) if nonzero.size else 0  # the silence the track begins with
    position, found = 0, []
    while position < heard.size:
        piece = heard[position:position + samples.size]
        difference = int(np.abs(piece.astype(np.int32) - samples[:piece.size]).max()) if piece.size else 0
        found.append({"share": round(piece.size / samples.size, 3), "same": difference == 0,
                      "difference": difference})
        position += piece.size
        sound = np.flatnonzero(heard[position:])
        if not sound.size:
            break
        position = max(position, position + int(sound[0]) - lead)
    return found


def analyse_sound(out, watch, media, builder, run_seconds):
    """What reached the wave device while the full-screen saver ran: the clip stream and
    the track stream told apart by their formats, checked against the media, kept as WAV
    files, and mixed into sound.wav as a listener would have heard the first
    `run_seconds` at the device's pace."""
    clips = []
    for path in sorted(media.glob("*.wav")):
        rate, channels, samples = wav_samples(path)
        clips.append((path.name, rate, channels, samples))
    tracks = []
    for path in sorted(media.glob("*.mp3")):
        decoded = out / (path.stem + "-decoded.wav")
        run(builder, "decode", path, decoded)
        rate, channels, samples = wav_samples(decoded)
        decoded.unlink()
        tracks.append((path.name, rate, channels, samples))

    result = {"streams": [], "clips": [], "tracks": [], "clip_seconds": 0.0, "track_seconds": 0.0}
    mix_rate, mix_channels = 44100, 2
    layers = []
    for path in watch.files():
        rate, channels = SoundWatch.format_of(path)
        data = path.read_bytes()
        heard = np.frombuffer(data[:len(data) & ~1], dtype="<i2")
        seconds = heard.size / channels / rate
        wav = out / f"sound-{rate}Hz-{'mono' if channels == 1 else 'stereo'}.wav"
        write_wav(wav, rate, channels, heard)
        growing = watch.growing.get(path.name, 0.0)
        stream = {"file": str(wav), "rate": rate, "channels": channels, "seconds": round(seconds, 2),
                  "peak": int(np.abs(heard.astype(np.int32)).max()) if heard.size else 0,
                  "pace": round(seconds / growing, 1) if growing > 0.5 else None}
        result["streams"].append(stream)
        onsets = [(t, offset // 2) for t, offset in watch.onsets.get(path.name, [])]
        same = [(n, s) for n, r, c, s in clips if (r, c) == (rate, channels)]
        if same:
            for name, count in split_clips(heard, same):
                result["clips"].append({"clip": name or "(not one of the clips)",
                                        "seconds": round(count / channels / rate, 2)})
            result["clip_seconds"] += seconds
        for name, r, c, samples in tracks:
            if (r, c) != (rate, channels):
                continue
            plays = track_plays(heard, samples)
            result["tracks"].append({
                "track": name, "seconds": round(seconds, 2),
                "track_seconds": round(samples.size / c / r, 2), "plays": plays,
                "same_as_decode": bool(plays) and all(play["same"] for play in plays)})
            result["track_seconds"] += seconds
        layers.append((rate, channels, heard, onsets, wav))

    # sound.wav: every stream at 44.1 kHz stereo, each burst placed where it began, or
    # where the stream's previous burst would have ended playing.
    if layers:
        length = int(run_seconds * mix_rate)
        placed = []
        for rate, channels, heard, onsets, wav in layers:
            free = 0
            factor = mix_rate / rate
            if (rate, channels) == (mix_rate, mix_channels):
                frames = heard.reshape(-1, channels)
            else:  # sox's resampler, which adds no images of the clips' highs
                converted = out / "sound-mix-part.wav"
                run("sox", "-q", "-D", wav, "-r", mix_rate, "-c", mix_channels, converted)
                frames = wav_samples(converted)[2].reshape(-1, mix_channels)
                converted.unlink()
            starts = onsets or [(0.0, 0)]
            for index, (when, offset) in enumerate(starts):
                end = starts[index + 1][1] if index + 1 < len(starts) else heard.size
                part = frames[int(offset // channels * factor):int(end // channels * factor)]
                at = max(free, int(when * mix_rate))
                placed.append((at, part))
                free = at + part.shape[0]
        mix = np.zeros((length, mix_channels), dtype=np.int32)
        for at, part in placed:
            part = part[:max(0, length - at)]
            mix[at:at + part.shape[0]] += part
        write_wav(out / "sound.wav", mix_rate, mix_channels, np.clip(mix, -32768, 32767).reshape(-1))
        result["mixed"] = str(out / "sound.wav")
        result["mixed_seconds"] = round(length / mix_rate, 1)
    result["clip_seconds"] = round(result["clip_seconds"], 2)
    result["track_seconds"] = round(result["track_seconds"], 2)
    return result


# ------------------------------------------------------------------------------ pictures

def expected_frames(out, media, builder, width, height, background):
    """Each picture as the saver shows it, roughly: through the player's converter
    (kaleidra jpeg2bmp), resized to fit and centred on the background colour."""
    frames = {}
    colour = np.array([int(background[i:i + 2], 16) for i in (1, 3, 5)], dtype=np.uint8)
    for path in sorted(media.glob("*.jpg")) + sorted(media.glob("*.png")):
        bmp = out / (path.stem + ".bmp")
        if path.suffix == ".jpg":
            run(builder, "jpeg2bmp", path, bmp)
        else:  # the builder converts it; near enough for telling the pictures apart
            run("convert", path, "-type", "TrueColor", f"BMP3:{bmp}")
        picture = read_bmp(bmp)
        bmp.unlink()
        sh, sw, _ = picture.shape
        scale = min(width / sw, height / sh)
        nw, nh = int(sw * scale), int(sh * scale)
        rows = (np.arange(nh) * sh // nh)
        cols = (np.arange(nw) * sw // nw)
        frame = np.empty((height, width, 3), dtype=np.uint8)
        frame[:] = colour
        left, top = (width - nw) // 2, (height - nh) // 2
        frame[top:top + nh, left:left + nw] = picture[rows][:, cols]
        frames[path.name] = frame
    return frames


def identify(frame, expected):
    """The picture whose expected frame is nearest (mean difference per channel)."""
    best, distance = None, None
    for name, reference in expected.items():
        if reference.shape != frame.shape:
            continue
        d = float(np.abs(frame.astype(np.int16) - reference).mean())
        if distance is None or d < distance:
            best, distance = name, d
    if distance is None or distance > 24:
        return None, distance
    return best, distance


def watch_saver(wine, screen, sound, out, saver, seconds, expected):
    """Runs the full-screen saver for `seconds`, keeping a PNG of each picture it shows
    and telling the effect of each transition; then closes it with a key press."""
    shots = out / "screenshots"
    shutil.rmtree(shots, ignore_errors=True)
    shots.mkdir()
    shown = screen.grab()  # what was there before the saver's first picture
    started = time.monotonic()
    process = Started(wine, harness.windows_path(saver), "/s")
    window = wine.driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=20)
    if window is None:
        process.stop(0)
        return {"ran": False, "error": "no saver window appeared", "pictures": []}
    began = time.monotonic()
    pictures = []
    previous, stable_since, frames, last_kept = shown, began, [], 0.0
    while time.monotonic() - began < seconds and process.running():
        frame = screen.grab()
        now = time.monotonic()
        sound.poll()
        if not np.array_equal(frame, previous):
            stable_since = now
            previous = frame
            if not np.array_equal(frame, shown) and now - last_kept >= 0.04:
                frames.append(frame)
                last_kept = now
                if len(frames) > TRANSITION_FRAMES:
                    frames = frames[::2]
            continue
        if (now - stable_since >= STABLE_SECONDS and not np.array_equal(frame, shown)
                and not one_colour(frame)):
            number = len(pictures) + 1
            name, distance = identify(frame, expected)
            png = shots / f"picture-{number}.png"
            write_png(png, frame)
            effect, example = tell_effect(shown, frame, frames)
            entry = {"number": number, "at": round(stable_since - began, 2), "picture": name,
                     "difference": None if distance is None else round(distance, 1),
                     "screenshot": str(png), "colours": distinct_colours(frame),
                     "effect": effect, "frames_seen": len(frames)}
            if example is not None:
                mid = shots / f"transition-{number}.png"
                write_png(mid, example)
                entry["transition_screenshot"] = str(mid)
            pictures.append(entry)
            shown, frames = frame, []
        time.sleep(0.005)
    ran = process.running()
    ran_for = time.monotonic() - began
    if ran:
        wine.driver.keys("SPACE")
    code = process.stop()
    return {"ran": ran, "seconds": round(ran_for, 1), "exit": code, "pictures": pictures,
            "window": window, "start_seconds": round(began - started, 1)}


# -------------------------------------------------------------------- dialog, preview

def show_dialog(wine, screen, out, saver, title):
    """The settings dialog (`/c`): a screenshot, then Cancel. When the build has no
    dialog yet, the program ends at once and the step says so."""
    process = Started(wine, harness.windows_path(saver), "/c")
    deadline = time.monotonic() + 15
    window = None
    while time.monotonic() < deadline and window is None:
        window = wine.driver.wait_window(title=title, timeout=1)
        if window is None and not process.running():
            break
    if window is None:
        return {"available": False, "exit": process.stop(0 if process.running() else 10)}
    time.sleep(0.5)  # the dialog's first paint
    dialog = wine.driver.dialog(hwnd=window["hwnd"], timeout=5)
    png = out / "screenshots" / "dialog.png"
    write_png(png, screen.grab(window["rect"]))
    wine.driver.press(window["hwnd"], control_id=CANCEL)
    code = process.stop()
    controls = [c for c in dialog.get("controls", []) if c.get("visible")]
    return {"available": True, "caption": window["title"], "controls": len(controls),
            "screenshot": str(png), "exit": code}


def show_preview(wine, screen, sound, out, saver, seconds=5.0):
    """The preview (`/p HWND`) inside a 320 x 240 host window of the driver's."""
    before = sound.heard()
    host = wine.start(wine.programs.driver, "preview", "--width", "320", "--height", "240",
                      "--wait", str(int(seconds * 1000)), "--timeout", "5000", "--",
                      harness.windows_path(saver))
    window = wine.driver.wait_window(cls=PREVIEW_HOST_CLASS, timeout=10)
    png = None
    if window is not None:
        time.sleep(min(1.5, seconds / 2))
        png = out / "screenshots" / "preview.png"
        write_png(png, screen.grab(window["rect"]))
    try:
        host.wait(timeout=seconds + 20)
    except TimeoutError:
        host.kill()
    lines = [json.loads(line) for line in (host.stdout or "").splitlines() if line.startswith("{")]
    report = next((line for line in lines if "children" in line), {})
    end = next((line for line in lines if "exit" in line), {})
    sound.settle()
    children = report.get("children", [])
    child = children[0] if children else {}
    return {"screenshot": None if png is None else str(png), "running": report.get("running", False),
            "child_class": child.get("class"), "child_title": child.get("title"),
            "child_size": None if not child else [child["client_rect"][2] - child["client_rect"][0],
                                                   child["client_rect"][3] - child["client_rect"][1]],
            "exit": signed(end.get("exit")), "terminated": end.get("terminated"),
            "sound_seconds": round(sound.heard() - before, 2)}


# ------------------------------------------------------------------ install, uninstall

def current_saver(wine):
    """SCRNSAVE.EXE of section [boot] in the prefix's "system.ini", or None."""
    path = wine.windows_dir / "system.ini"
    section = None
    for line in (path.read_bytes() if path.exists() else b"").decode("latin-1").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].lower()
        elif section == "boot" and "=" in line:
            key, value = line.split("=", 1)
            if key.strip().upper() == "SCRNSAVE.EXE":
                return value.strip()
    return None


def install_state(wine, name):
    scr = wine.windows_dir / f"{name}.scr"
    entry = wine.reg_query(UNINSTALL_KEY + "\\" + name)
    return {"scr": scr.exists(), "uninstaller": (wine.windows_dir / "ssunstl.exe").exists(),
            "entry": None if entry is None else {k: v for k, (_, v) in entry.items()},
            "current_saver": current_saver(wine)}


def install(wine, installer, name, dialog_available):
    """`NAME.exe /c /unattended`; where the configuration modes do not run the installer
    yet (no settings dialog in this build), `/s /unattended` after it."""
    attempts = []
    modes = [("/c", "/unattended")] + ([] if dialog_available else [("/s", "/unattended")])
    for mode in modes:
        report = wine.driver.run(installer, *mode, timeout=60)
        state = install_state(wine, name)
        attempts.append({"command": f"{installer.name} {' '.join(mode)}", "exit": signed(report.get("exit")),
                         "terminated": report.get("terminated"), "installed": state["scr"]})
        if state["scr"]:
            break
    state = install_state(wine, name)
    scr = wine.windows_dir / f"{name}.scr"
    state["same_bytes"] = scr.exists() and scr.read_bytes() == installer.read_bytes()
    return {"attempts": attempts, "state": state,
            "ok": bool(state["scr"] and state["same_bytes"] and state["uninstaller"] and state["entry"])}


def run_installed(wine, screen, sound, out, name, seconds=4.0):
    """The installed saver started from the Windows directory, full screen."""
    before = sound.heard()
    process = Started(wine, f"C:\\windows\\{name}.scr", "/s")
    window = wine.driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=20)
    png, picture = None, False
    # Up to 15 s for the first picture, then `seconds` of the show.
    deadline = time.monotonic() + 15
    while window is not None and time.monotonic() < deadline:
        frame = screen.grab()
        if not one_colour(frame):
            if not picture:
                deadline = time.monotonic() + seconds
            picture = True
            last = frame
        time.sleep(0.2)
    if picture:
        png = out / "screenshots" / "installed-saver.png"
        write_png(png, last)
    if process.running():
        wine.driver.keys("SPACE")
    code = process.stop()
    sound.settle()
    return {"window": window is not None, "picture": picture,
            "screenshot": None if png is None else str(png), "exit": code,
            "sound_seconds": round(sound.heard() - before, 2)}


def uninstall(wine, name):
    entry = wine.reg_query(UNINSTALL_KEY + "\\" + name) or {}
    command = entry.get("UninstallString", (None, None))[1]
    if not command:
        return {"ok": False, "error": "no uninstall entry"}
    code, lines = wine.driver.status("run-line", "--timeout", "20000", "--", command + " /unattended",
                                     timeout=40)
    end = next((line for line in lines if "exit" in line), {})
    state = install_state(wine, name)
    settings = wine.reg_query(SETTINGS_KEY + "\\" + name)
    return {"command": command + " /unattended", "exit": signed(end.get("exit")),
            "scr_removed": not state["scr"], "entry_removed": state["entry"] is None,
            "settings_removed": settings is None,
            "ok": not state["scr"] and state["entry"] is None}


def temporary_files(prefix):
    """Every file in the prefix's temporary folders."""
    found = set()
    for folder in [prefix / "drive_c" / "windows" / "temp", *prefix.glob("drive_c/users/*/Temp"),
                   *prefix.glob("drive_c/users/*/AppData/Local/Temp")]:
        if folder.is_dir():
            found.update(str(p.resolve()) for p in folder.rglob("*") if p.is_file())
    return found


# -------------------------------------------------------------------------------- demo

def build(programs, manifest, out):
    savers, printed = {}, None
    for name in ("Demo.scr", "Demo.exe"):
        target = out / name
        said = run(harness.Programs.require(programs.builder, "the kaleidra builder"), "build",
                   manifest.name, "-o", name, "--player",
                   harness.Programs.require(programs.player, "the player"), cwd=out)
        printed = printed or said.strip().splitlines()
        savers[name] = target
    inspect = json.loads(run(programs.builder, "inspect", savers["Demo.scr"], "--json"))
    counts = {}
    for record in inspect.get("records", []):
        counts[record["kind_name"]] = counts.get(record["kind_name"], 0) + 1
    return savers, {"bytes": savers["Demo.scr"].stat().st_size, "pictures": counts.get("picture", 0),
                    "clips": counts.get("sound", 0), "pieces": counts.get("music", 0),
                    "tracks": counts.get("track", 0), "builder_said": printed}


def run_demo(out, programs, display, template, seconds=20.0, preview_seconds=5.0,
             installed_seconds=5.0, media_tool=None, log=print):
    """The whole demo into `out`: the full-screen saver for `seconds`, the preview and
    the installed saver for the seconds given; answers the report (a dict) and writes
    report.json and report.txt there."""
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    media_tool = Path(media_tool or os.environ.get("KALEIDRA_DEMO_MEDIA")
                      or REPO / "build" / "host" / "tools" / "kaleidra-demo-media")
    report = {"out": str(out), "display": display.name,
              "display_kind": "yours" if isinstance(display, UserDisplay) else "virtual (Xvfb)"}

    log("demo: making the media")
    manifest = make_media(out, media_tool)
    media = out / "media"
    report["media"] = media_summary(media)
    report["melody_seconds"] = round(midi_seconds(media / "melody.mid"), 1)
    log("demo: building Demo.scr and Demo.exe")
    savers, report["package"] = build(programs, manifest, out)
    for line in report["package"]["builder_said"]:
        log("  " + line)
    helps = subprocess.run([str(programs.builder), "--help"], capture_output=True, text=True,
                           timeout=harness.DEFAULT_TIMEOUT).stdout
    report["linux_player"] = any(line.split()[:1] == ["play"] for line in helps.splitlines())
    keys = tomllib.loads(manifest.read_text())
    name = keys["name"]
    title = keys.get("title", name)
    background = keys.get("background", "#000000")

    prefix = out / "wineprefix"
    wine = harness.Wine(out / "wine", template, display, programs, prefix=prefix, keep_prefix=True,
                        sound_name="sound-%r-%c.raw")
    screen = Screen(display.name)
    try:
        for stale in (out / "wine").glob("sound-*.raw"):
            stale.unlink()
        temp_before = temporary_files(prefix)
        report["devices"] = wine.driver.call("devices")[0]
        report["screen"] = [screen.width, screen.height]
        expected = expected_frames(out, media, programs.builder, screen.width, screen.height, background)
        sound = SoundWatch(out / "wine")

        log(f"demo: the saver full screen for {seconds:g} s")
        report["saver"] = watch_saver(wine, screen, sound, out, savers["Demo.scr"], seconds, expected)
        sound.settle()
        report["sound"] = analyse_sound(out, sound, media, programs.builder,
                                        time.monotonic() - sound.start)
        log("demo: the settings dialog")
        report["dialog"] = show_dialog(wine, screen, out, savers["Demo.scr"], title)
        log("demo: the preview")
        report["preview"] = show_preview(wine, screen, sound, out, savers["Demo.scr"], preview_seconds)
        log("demo: installing Demo.exe")
        report["install"] = install(wine, savers["Demo.exe"], name, report["dialog"]["available"])
        if report["install"]["ok"]:
            log("demo: the installed saver")
            report["installed_saver"] = run_installed(wine, screen, sound, out, name, installed_seconds)
            log("demo: uninstalling")
            report["uninstall"] = uninstall(wine, name)
        wine.kill_all()
        report["temporary_files_left"] = sorted(temporary_files(prefix) - temp_before)
    finally:
        screen.close()
        wine.close()
    report["prefix"] = str(prefix)
    report["ok"] = demo_ok(report)
    (out / "report.json").write_text(json.dumps(report, indent=1) + "\n")
    (out / "report.txt").write_text(report_text(report))
    return report


def demo_ok(report):
    saver = report.get("saver", {})
    return bool(saver.get("ran") and saver.get("pictures") and report.get("install", {}).get("ok")
                and report.get("uninstall", {}).get("ok"))


# ------------------------------------------------------------------------------ report

def where(path):
    """A path as the report shows it: relative to the repository when inside it."""
    if not path:
        return "-"
    try:
        return str(Path(path).resolve().relative_to(REPO))
    except ValueError:
        return str(path)


def report_text(r):
    out = Path(r["out"])
    lines = ["Kaleidra demo report", "====================", ""]
    p = r["package"]
    lines += [f"Saver     {where(out / 'Demo.scr')} ({p['bytes']} bytes): {p['pictures']} pictures, "
              f"{p['clips']} clips, {p['pieces']} MIDI piece(s), {p['tracks']} track(s); "
              f"installer {where(out / 'Demo.exe')}",
              f"Media     {where(out / 'media')}: " + ", ".join(f"{m['file']} ({m['bytes'] // 1024} KB)"
                                                        for m in r["media"]),
              "Builder   " + "\n          ".join(p["builder_said"]),
              f"Display   {r['display']}, {r['display_kind']}, {r['screen'][0]} x {r['screen'][1]}", ""]

    s = r["saver"]
    lines.append(f"Full-screen saver (Demo.scr /s): ran {s.get('seconds', 0)} s, "
                 f"closed by a key press, exit code {s.get('exit')}")
    if not s.get("ran"):
        lines.append(f"  did not run as long as asked: {s.get('error', 'it ended early')}")
    lines.append(f"  pictures shown: {len(s['pictures'])}")
    for picture in s["pictures"]:
        effect = picture["effect"]
        if effect:
            how = f"{effect} ({EFFECTS[effect]})"
        elif picture["frames_seen"]:
            how = "an effect not told apart"
        else:
            how = "no frame between the pictures seen (FineDissolve is the only effect that fast)"
        lines.append(f"  {picture['number']}. at {picture['at']:5.1f} s  {picture['picture'] or 'not recognised'}"
                     f"  {picture['colours']} colours  {where(picture['screenshot'])}")
        lines.append(f"     effect: {how}" + (f", {where(picture['transition_screenshot'])}"
                                               if picture.get("transition_screenshot") else ""))
    effects = sorted({p["effect"] for p in s["pictures"] if p["effect"]})
    lines.append(f"  effects seen: {', '.join(effects) if effects else 'none told apart'}")

    snd = r["sound"]
    lines.append("")
    lines.append("Sound that reached the wave device while the saver ran "
                 f"(wave devices: {r['devices']['wave_out']}, recording into files):")
    clip_names = [c["clip"] for c in snd["clips"]]
    lines.append(f"  clips: {seconds_text(snd['clip_seconds'])}"
                 + (f" ({', '.join(clip_names)})" if clip_names else ""))
    if snd["tracks"]:
        for t in snd["tracks"]:
            times = sum(play["share"] for play in t["plays"])
            lines.append(f"  track {t['track']}: {seconds_text(t['seconds'])}, its "
                         f"{seconds_text(t['track_seconds'])} {times:.2f} times over:")
            for number, play in enumerate(t["plays"], 1):
                how = ("the same samples as kaleidra decode gives" if play["same"] else
                       f"NOT the samples of kaleidra decode (differences up to {play['difference']})")
                lines.append(f"    play {number} ({play['share'] * 100:.0f} %): {how}")
    else:
        lines.append("  track: 0.0 s (no track sound reached the device: this build does not play tracks)")
    fast = False
    for stream in snd["streams"]:
        pace = stream.get("pace")
        fast = fast or (pace is not None and pace > 1.2)
        lines.append(f"  {where(stream['file'])}: {stream['rate']} Hz "
                     f"{'mono' if stream['channels'] == 1 else 'stereo'}, {seconds_text(stream['seconds'])}"
                     + (f", recorded at {pace:.1f} times the speed it plays" if pace else ""))
    if snd.get("mixed"):
        lines.append(f"  {where(snd['mixed'])}: {seconds_text(snd['mixed_seconds'])} from the saver's start, "
                     "clips and track mixed as a listener would have heard them, 44100 Hz stereo")
    if fast:
        lines.append("  (the recording device takes samples as fast as they come, so a run can record "
                     "more sound than it lasted)")
    midi_devices = r["devices"]["midi_out"]
    lines.append(f"  MIDI: melody.mid ({seconds_text(r['melody_seconds'])}) not heard: "
                 + ("Wine has no MIDI output device here (midiOutGetNumDevs() = 0), so the saver "
                    "skips its pieces" if midi_devices == 0 else
                    f"{midi_devices} MIDI output device(s); MIDI is not recorded into a file"))
    if r.get("linux_player"):
        lines.append(f"        (on Linux, `dist/bin/kaleidra play {where(out / 'Demo.scr')}` plays it through FluidSynth)")

    d = r["dialog"]
    lines.append("")
    if d["available"]:
        lines.append(f"Settings dialog (Demo.scr /c): \"{d['caption']}\", {d['controls']} controls, "
                     f"{where(d['screenshot'])}; closed with Cancel, exit code {d['exit']}")
    else:
        lines.append(f"Settings dialog (Demo.scr /c): not available in this build "
                     f"(the program ended at once, exit code {d['exit']}, without a dialog window)")

    v = r["preview"]
    size = "x".join(map(str, v["child_size"])) if v["child_size"] else "-"
    lines.append(f"Preview (Demo.scr /p HWND) in a 320x240 host window: "
                 f"{'running' if v['running'] else 'NOT running'}, window \"{v['child_title']}\" "
                 f"({v['child_class']}, {size}); ended with exit code {v['exit']} when the host closed; "
                 f"{seconds_text(v['sound_seconds'])} of sound reached the device")
    lines.append(f"  {where(v['screenshot'])}: Wine does not show a child window of another process "
                 "in screenshots, so it shows the host window only")

    i = r["install"]
    lines.append("")
    for attempt in i["attempts"]:
        lines.append(f"Install: {attempt['command']}: exit code {attempt['exit']}, "
                     + ("installed" if attempt["installed"] else "nothing installed"
                        + ("" if d["available"] else " (without the settings dialog the configuration "
                           "modes end before the installer runs)")))
    st = i["state"]
    entry = st["entry"] or {}
    shown_entry = f'"{entry.get("DisplayName", "")}"' if entry else "missing"
    lines.append(f"  C:\\windows\\Demo.scr {'present' if st['scr'] else 'missing'}"
                 f"{', the same bytes as Demo.exe' if st['same_bytes'] else ''}; "
                 f"ssunstl.exe {'present' if st['uninstaller'] else 'missing'}; "
                 f"uninstall entry {shown_entry}; "
                 f"current screen saver {st['current_saver'] or '-'}")
    lines.append(f"  result: {'installed' if i['ok'] else 'FAILED'}")
    if "installed_saver" in r:
        k = r["installed_saver"]
        lines.append(f"Installed saver (C:\\windows\\Demo.scr /s): "
                     f"{'a picture shown' if k['picture'] else 'NO picture'}, "
                     f"{seconds_text(k['sound_seconds'])} of sound, exit code {k['exit']}, "
                     f"{where(k['screenshot'])}")
    if "uninstall" in r:
        u = r["uninstall"]
        lines.append(f"Uninstall: {u.get('command', '-')}: exit code {u.get('exit')}; "
                     f"Demo.scr {'removed' if u.get('scr_removed') else 'still there'}, "
                     f"entry {'removed' if u.get('entry_removed') else 'still there'}, "
                     f"settings {'removed' if u.get('settings_removed') else 'still there'}; "
                     f"result: {'uninstalled' if u.get('ok') else 'FAILED'}")
    left = r.get("temporary_files_left", [])
    lines.append(f"Temporary files left in the prefix: {len(left)}" + "".join(f"\n  {f}" for f in left))
    lines += ["", f"Wine prefix {where(r['prefix'])}; this report {where(out / 'report.txt')} "
              f"(and report.json)", f"Demo result: {'everything shown' if r['ok'] else 'FAILED'}", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="the Kaleidra demo")
    parser.add_argument("--out", default=str(REPO / "out" / "demo"))
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("DEMO_SECONDS", 22)))
    parser.add_argument("--virtual-display", action="store_true",
                        help="run on a virtual display even when DISPLAY is set")
    args = parser.parse_args()
    programs = harness.Programs()
    user = os.environ.get("DISPLAY")
    if user and not args.virtual_display:
        try:
            Screen(user).close()
        except (DemoError, OSError) as error:
            print(f"demo: {error}; using a virtual display instead", flush=True)
            user = None
    display = UserDisplay(user) if user and not args.virtual_display else harness.Display()
    try:
        print("demo: preparing the Wine prefix (the first time takes 10 to 20 s)", flush=True)
        template = harness.prefix_template(programs.cache)
        report = run_demo(Path(args.out), programs, display, template, args.seconds,
                          log=lambda text: print(text, flush=True))
    finally:
        display.close()
    print()
    print((Path(args.out) / "report.txt").read_text(), end="")
    return 0 if report["ok"] else 1


if __name__ == "__main__":
    sys.exit(main())
