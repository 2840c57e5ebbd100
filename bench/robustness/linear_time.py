#!/usr/bin/env python3
"""Times the three readers whose work could grow faster than their input: the MPEG audio
sync search, the MIDI track merge and the JPEG converter, on inputs made to be hard for
them at doubling sizes, through the builder's commands that run the player's own code
(`kaleidra decode`, `kaleidra midi-dump`, `kaleidra jpeg2bmp`). Prints one Markdown table
per reader: the size, the best of three wall times, and the time per unit of input; a
reader in linear time keeps the last column flat.

    bench/robustness/linear_time.py [KALEIDRA]     # default build/host/tools/kaleidra
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RUNS = 3


def best_time(command):
    best = None
    for _ in range(RUNS):
        started = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - started
        best = elapsed if best is None else min(best, elapsed)
    return best


def table(title, unit, rows):
    print(f"\n{title}\n")
    print(f"| input | size | {unit}s | time | time per {unit} |")
    print("|---|---|---|---|---|")
    for name, size, units, seconds in rows:
        per = seconds / units if units else 0
        print(f"| {name} | {size:,} B | {units:,} | {seconds * 1000:.1f} ms | {per * 1e6:.3f} µs |")


def sync_search(builder, work):
    rows = []
    rng = random.Random(7)
    for name, make in (("zero bytes", lambda n: bytes(n)),
                       ("0xFF bytes (a candidate at every byte)", lambda n: b"\xff" * n),
                       ("random bytes", lambda n: rng.randbytes(n))):
        for megabytes in (1, 2, 4, 8):
            size = megabytes << 20
            path = work / "sync.mp3"
            path.write_bytes(make(size))
            rows.append((name, size, size, best_time([builder, "decode", str(path), str(work / "out.wav")])))
    table("Sync search: `kaleidra decode` on bytes without a frame", "byte", rows)


def midi_file(tracks):
    body = b"".join(b"MTrk" + struct.pack(">I", len(t)) + t for t in tracks)
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), 96) + body


def midi_merge(builder, work):
    rows = []
    end = b"\x00\xff\x2f\x00"
    for count in (8192, 16384, 32768, 65535):
        data = midi_file([end] * count)
        path = work / "tracks.mid"
        path.write_bytes(data)
        rows.append((f"{count} empty tracks", len(data), count, best_time([builder, "midi-dump", str(path)])))
    for count in (1 << 16, 1 << 17, 1 << 18, 1 << 19):
        # One event per track at each tick, 256 tracks: every merge step has 256 candidates.
        per_track = count // 256
        track = b"\x00\x90\x3c\x40" + b"\x01\x3c\x40" * (per_track - 1) + end
        data = midi_file([track] * 256)
        path = work / "events.mid"
        path.write_bytes(data)
        rows.append((f"256 tracks of {per_track} events", len(data), count, best_time([builder, "midi-dump", str(path)])))
    table("MIDI merge: `kaleidra midi-dump` (the load's full pass, then every event)", "event", rows)


def jpeg_segments(data):
    """The segments of a JPEG after SOI, each with its scan data for SOS."""
    at, out = 2, []
    while at < len(data):
        marker = data[at + 1]
        if marker == 0xD9:
            out.append((marker, data[at:at + 2]))
            break
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        end = at + 2 + length
        if marker == 0xDA:
            while not (data[end] == 0xFF and data[end + 1] != 0 and not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
        out.append((marker, data[at:end]))
        at = end
    return out


def converter(builder, work):
    rows = []
    for width, height in ((1024, 1024), (2048, 2048), (4096, 4096), (8192, 4096)):
        picture = work / "flat.ppm"
        picture.write_bytes(b"P6 %d %d 255\n" % (width, height) + bytes([150, 120, 90]) * (width * height))
        jpeg = work / "flat.jpg"
        with open(jpeg, "wb") as out:
            subprocess.run(["cjpeg", "-progressive", str(picture)], stdout=out, check=True)
        rows.append((f"{width} x {height} progressive", jpeg.stat().st_size, width * height,
                     best_time([builder, "jpeg2bmp", str(jpeg), str(work / "out.bmp")])))
    table("Converter, picture size: `kaleidra jpeg2bmp`, a flat colour picture", "pixel", rows)

    # The last scan of an 8192 x 4096 progressive picture repeated: each copy is one more
    # pass over the whole picture, until the scan limit refuses the file.
    segments = jpeg_segments((work / "flat.jpg").read_bytes())
    scans = [s for m, s in segments if m == 0xDA]
    rows = []
    for total in (10, 50, 100, 101, 1000, 10000):
        head = b"\xff\xd8" + b"".join(s for m, s in segments if m != 0xD9)
        data = head + scans[-1] * (total - len(scans)) + b"\xff\xd9"
        path = work / "scans.jpg"
        path.write_bytes(data)
        rows.append((f"8192 x 4096, {total} scans", len(data), total,
                     best_time([builder, "jpeg2bmp", str(path), str(work / "out.bmp")])))
    table("Converter, scans: `kaleidra jpeg2bmp` (over 100 scans: refused)", "scan", rows)

    rows = []
    small = work / "small.ppm"
    small.write_bytes(b"P6 8 8 255\n" + bytes(192))
    with open(work / "small.jpg", "wb") as out:
        subprocess.run(["cjpeg", str(small)], stdout=out, check=True)
    base = (work / "small.jpg").read_bytes()
    marker = b"\xff\xfe\xff\xff" + bytes(65533)
    for count in (16, 32, 64, 128):
        data = base[:2] + marker * count + base[2:]
        path = work / "comments.jpg"
        path.write_bytes(data)
        rows.append((f"8 x 8 after {count} full COM markers", len(data), len(data),
                     best_time([builder, "jpeg2bmp", str(path), str(work / "out.bmp")])))
    table("Converter, markers: `kaleidra jpeg2bmp` skipping COM markers", "byte", rows)


def main():
    builder = sys.argv[1] if len(sys.argv) > 1 else "build/host/tools/kaleidra"
    builder = str(Path(builder).resolve())
    if not os.access(builder, os.X_OK):
        sys.exit(f"{builder}: no builder (make host)")
    with tempfile.TemporaryDirectory(prefix="kaleidra-linear-") as folder:
        work = Path(folder)
        sync_search(builder, work)
        midi_merge(builder, work)
        converter(builder, work)


if __name__ == "__main__":
    main()
