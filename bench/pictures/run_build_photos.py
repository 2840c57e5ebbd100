#!/usr/bin/python3
"""Times `kaleidra build` on a saver of phone photos: COUNT pictures of 4032 x 3024
(12 megapixels, 4:2:0, quality 92, like a phone's camera), a quarter of them tagged with
EXIF orientation 6 (held upright), built with the default fit and with fit = "1920x1080".

    bench/pictures/run_build_photos.py [KALEIDRA] [COUNT] [ROUNDS]   # dist/bin/kaleidra, 100, 3

The photos are four fractal plasmas with sensor-like noise, made once by ImageMagick;
each copy differs in its EXIF segment and comment, so the builder does the whole work for every file.
"""

import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def exif_app1(orientation, serial):
    """An APP1 EXIF segment with the orientation tag, then a comment naming the photo."""
    tiff = (b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) +
            struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0))
    body = b"Exif\x00\x00" + tiff
    comment = f"photo {serial}".encode()
    return (b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body +
            b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment)


def make_photos(folder, count):
    def base(seed):
        path = folder / f"base{seed}.jpg"
        subprocess.run(["convert", "-seed", str(seed), "-size", "4032x3024", "plasma:fractal", "-blur", "0x1.5",
                        "-attenuate", "0.25", "+noise", "Gaussian", "-quality", "92", "-sampling-factor", "2x2",
                        str(path)], check=True, timeout=300)
        return path.read_bytes()
    with ThreadPoolExecutor(4) as pool:
        bases = list(pool.map(base, range(1, 5)))
    total = 0
    for i in range(count):
        data = bases[i % 4]
        orientation = 6 if i % 4 == 3 else 1
        photo = data[:2] + exif_app1(orientation, i) + data[2:]
        (folder / f"IMG_{i:04d}.jpg").write_bytes(photo)
        total += len(photo)
    return total


def main():
    builder = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "dist" / "bin" / "kaleidra"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    player = REPO / "dist" / "share" / "kaleidra" / "player.exe"
    with tempfile.TemporaryDirectory(prefix="kaleidra-photos.") as work:
        work = Path(work)
        total = make_photos(work, count)
        print(f"{count} photos of 4032x3024, {total / 1e6:.1f} MB, {os.cpu_count()} cores")
        for fit in ("3840x2160", "1920x1080"):
            manifest = work / f"fit{fit}.toml"
            manifest.write_text(f'name = "Photos"\nfit = "{fit}"\npictures = ["IMG_*.jpg"]\n')
            times = []
            for _ in range(rounds):
                start = time.monotonic()
                done = subprocess.run([str(builder), "build", str(manifest), "-o", str(work / "Photos.scr"),
                                       "--player", str(player)], capture_output=True, text=True)
                times.append(time.monotonic() - start)
                if done.returncode != 0:
                    sys.exit(done.stderr)
            size = (work / "Photos.scr").stat().st_size
            first = done.stdout.splitlines()[0]
            print(f"fit {fit}: {statistics.median(times):.2f} s median of {rounds} "
                  f"(min {min(times):.2f} s), saver {size / 1e6:.1f} MB; e.g. {first.split('/')[-1]}")


if __name__ == "__main__":
    main()
