#!/usr/bin/env python3
"""Time and peak memory of the builder and the Linux player on small media that declare
a great deal: clips of very low rates played by `kaleidra play`, a WAV whose LIST chunk
has a subchunk of a size that wraps, a 49 KB FLAC of an hour of silence, a progressive
JPEG that declares 697 megapixels. Prints one Markdown table: each case, its size, the
wall time and the peak resident memory (GNU time's %M), and how it ended.

    bench/robustness/media_bounds.py [KALEIDRA] [--player PLAYER.exe] [--savers DIR]

KALEIDRA defaults to build/host/tools/kaleidra, the player template to
dist/share/kaleidra/player.exe. The clip savers are built by KALEIDRA unless --savers
names a folder of them made earlier (so that a builder that refuses such clips can still
be measured playing them). Every command stops after 60 s.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

TIMEOUT = 60
ROOT = Path(__file__).resolve().parents[2]


def chunk(tag, body, size=None):
    return tag + struct.pack("<I", len(body) if size is None else size) + body + (b"\0" if len(body) % 2 else b"")


def wav(rate, data, bits=8, channels=1, chunks=(), with_data=True):
    block = channels * bits // 8
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits))
    body = b"WAVE" + fmt + b"".join(chunks) + (chunk(b"data", data) if with_data else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wrapping_list_wav():
    # An INFO subchunk of size 0xFFFFFFF7: padded to even it is -8, which sends
    # libsndfile 1.2.0's LIST parser back to the subchunk's own header, for ever.
    info = b"INFO" + b"ICOT" + struct.pack("<I", 0xFFFFFFF7) + b"cdefgh"
    return wav(8000, b"", chunks=[b"LIST" + struct.pack("<I", len(info)) + info], with_data=False)


def constant_flac(work, seconds):
    """Silence in frames of 65535 samples, each a few bytes of constant subframes."""
    raw = subprocess.run(["sox", "-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "raw", "-", "trim", "0",
                          str(seconds)], check=True, stdout=subprocess.PIPE).stdout
    flac = work / "constant.flac"
    subprocess.run(["flac", "--silent", "--force", "--force-raw-format", "--endian=little", "--sign=signed",
                    "--channels=2", "--bps=16", "--sample-rate=44100", "--lax", "--blocksize=65535", "-o", str(flac),
                    "-"], input=raw, check=True)
    return flac.read_bytes()


def without_length(flac):
    """The FLAC with its STREAMINFO's total sample count 0: "unknown"."""
    data = bytearray(flac)
    info = data.index(b"fLaC") + 8  # after the marker and the block's 4-byte header
    packed = int.from_bytes(data[info + 10:info + 18], "big") & ~((1 << 36) - 1)
    data[info + 10:info + 18] = packed.to_bytes(8, "big")
    return bytes(data)


def declared_jpeg(work, width, height):
    small = work / "small.jpg"
    subprocess.run(["convert", "-size", "16x16", "gradient:red-blue", "-interlace", "JPEG", str(small)], check=True)
    jpeg = bytearray(small.read_bytes())
    sof = jpeg.index(b"\xff\xc2")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", height, width)
    return bytes(jpeg)


def measured(command, env=None):
    """(seconds, peak KB, exit status or 'timeout')"""
    stats = Path(tempfile.mktemp(suffix=".time"))
    try:
        result = subprocess.run(["/usr/bin/time", "-o", str(stats), "-f", "%e %M", "timeout", str(TIMEOUT)] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        seconds, peak = stats.read_text().split()[-2:]
        status = "timeout" if result.returncode == 124 else result.returncode
        lines = result.stdout.decode(errors="replace").strip().splitlines()
        return float(seconds), int(peak), status, [line for line in lines if "/media/" in line]
    finally:
        stats.unlink(missing_ok=True)


def manifest_folder(work, name, files, defaults=""):
    folder = work / name
    (folder / "media").mkdir(parents=True, exist_ok=True)
    (folder / "media" / "picture.jpg").write_bytes((work / "small.jpg").read_bytes())
    kinds = {"sounds": [], "pictures": ["media/picture.jpg"], "tracks": []}
    for kind, file_name, data in files:
        (folder / "media" / file_name).write_bytes(data)
        kinds[kind].append("media/" + file_name)
    lines = [f'name = "{name}"'] + [f"{kind} = {items!r}".replace("'", '"') for kind, items in kinds.items() if items]
    (folder / "saver.toml").write_text("\n".join(lines) + "\n" + defaults)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kaleidra", nargs="?", default=str(ROOT / "build/host/tools/kaleidra"))
    parser.add_argument("--player", default=str(ROOT / "dist/share/kaleidra/player.exe"))
    parser.add_argument("--savers")
    args = parser.parse_args()
    builder = args.kaleidra
    env = dict(os.environ, KALEIDRA_PLAYER=args.player)
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        huge_jpeg = declared_jpeg(work, 11582, 60205)
        hour = constant_flac(work, 3540)
        cases = [
            ("WAV with a wrapping LIST subchunk, as a clip", "sounds", "list.wav", wrapping_list_wav()),
            ("WAV with a wrapping LIST subchunk, as a track", "tracks", "list.wav", wrapping_list_wav()),
            ("FLAC of 59 min of silence in constant frames, as a clip", "sounds", "hour.flac", hour),
            ("the same FLAC not declaring its length, as a clip", "sounds", "hour.flac", without_length(hour)),
            ("progressive JPEG declaring 11582 x 60205", "pictures", "huge.jpg", huge_jpeg),
        ]
        for title, kind, file_name, data in cases:
            folder = manifest_folder(work, "Case", [(kind, file_name, data)])
            seconds, peak, status, errors = measured([builder, "check", str(folder)], env)
            rows.append((title + ": `kaleidra check`", len(data), seconds, peak, status,
                         errors[0].split("/media/")[-1] if errors else ""))

        savers = Path(args.savers) if args.savers else work / "savers"
        savers.mkdir(exist_ok=True)
        for rate, size in ((1, 1000), (1, 3000), (1, 5500), (100, 5500), (100, 60000)):
            saver = savers / f"clip-{rate}hz-{size}.scr"
            if not saver.exists():
                folder = manifest_folder(work, "Clip", [("sounds", "clip.wav", wav(rate, bytes([128]) * size))],
                                         "[defaults]\nsound_pause = 1\n")
                subprocess.run([builder, "build", str(folder), "-o", str(saver), "--quiet"], env=env, check=True)
            play_env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
            seconds, peak, status, errors = measured(
                ["xvfb-run", "-a", builder, "play", str(saver), "--window", "320x240", "--seconds", "3"], play_env)
            rows.append((f"clip of {rate} Hz, {size} samples: `kaleidra play --seconds 3`", saver.stat().st_size,
                         seconds, peak, status, ""))

    print("| case | bytes | time | peak memory | exit | what the builder says |")
    print("|---|---|---|---|---|---|")
    for title, size, seconds, peak, status, message in rows:
        print(f"| {title} | {size:,} | {seconds:.2f} s | {peak / 1024:.0f} MB | {status} | {message[:110]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
