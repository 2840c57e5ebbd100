#!/usr/bin/python3
"""`kaleidra build` at scale: peak memory and wall time of savers of COUNTS phone photos
(4032 x 3024, 4:2:0, quality 92, a quarter tagged EXIF orientation 6), and a race of the
builder against libvips' own `vips thumbnail` on RACE of the same photos.

    bench/builder/build_at_scale.py [KALEIDRA] [--counts 25,100,300,1000] [--jobs 16]
                                    [--race 100] [--rounds 3] [--baseline OLD/kaleidra]

Each build runs under GNU time (`/usr/bin/time -f '%M %e'`: peak resident memory and
wall time) with `--jobs JOBS`, the default fit (3840x2160) and quality (90), the saver
written to a folder of its own. The race runs, in turn for ROUNDS rounds, the builder with
one worker per core and `vips thumbnail` once per photo with one process per core (xargs
-P), at the builder's fit and quality and with its JPEG options (4:2:0, optimised Huffman
tables, no metadata): each round's ratio of the two wall times, and their medians.
--baseline races another builder (an earlier one, or a script that runs the builder with
other settings) in the same rounds, with its own ratio to `vips thumbnail`.

The photos are four fractal plasmas with sensor-like noise, made once by ImageMagick;
each copy differs in its EXIF segment and comment. They are kept in
$KALEIDRA_CACHE/bench-photos (~/.cache/kaleidra by default: 2.8 GB for 1000), never in
the repository.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench" / "pictures"))
from run_build_photos import exif_app1  # noqa: E402  (the same EXIF segment as the 100-photo benchmark)

WIDTH, HEIGHT, FIT, QUALITY = 4032, 3024, (3840, 2160), 90


def cached_photos(count):
    """IMG_0000.jpg ... in the cache, made once; the first `count` of them."""
    cache = Path(os.environ.get("KALEIDRA_CACHE", Path.home() / ".cache" / "kaleidra")) / "bench-photos"
    cache.mkdir(parents=True, exist_ok=True)
    photos = [cache / f"IMG_{i:04d}.jpg" for i in range(count)]
    if all(photo.exists() for photo in photos):
        return photos

    def base(seed):
        path = cache / f"base{seed}.jpg"
        if not path.exists():
            subprocess.run(["convert", "-seed", str(seed), "-size", f"{WIDTH}x{HEIGHT}", "plasma:fractal",
                            "-blur", "0x1.5", "-attenuate", "0.25", "+noise", "Gaussian", "-quality", "92",
                            "-sampling-factor", "2x2", "jpeg:" + str(path) + ".part"], check=True, timeout=600)
            os.replace(str(path) + ".part", path)
        return path.read_bytes()

    with ThreadPoolExecutor(4) as pool:
        bases = list(pool.map(base, range(1, 5)))
    for i, photo in enumerate(photos):
        if photo.exists():
            continue
        data = bases[i % 4]
        part = photo.with_suffix(".part")
        part.write_bytes(data[:2] + exif_app1(6 if i % 4 == 3 else 1, i) + data[2:])
        os.replace(part, photo)
    return photos


def timed(command):
    """(peak resident MB, wall seconds) of `command` under GNU time; exits on failure."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M %e"] + command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)}: exit {done.returncode}\n{done.stderr}")
    peak_kb, wall = done.stderr.strip().splitlines()[-1].split()
    return int(peak_kb) / 1024, float(wall)


def build_command(builder, photos, work, jobs=None):
    manifest = work / "saver.toml"
    names = ", ".join(f'"{photo}"' for photo in photos)
    manifest.write_text(f'name = "Photos"\nfit = "{FIT[0]}x{FIT[1]}"\nquality = {QUALITY}\npictures = [{names}]\n')
    command = [str(builder), "build", str(manifest), "-o", str(work / "Photos.scr"), "-q",
               "--player", str(REPO / "dist" / "share" / "kaleidra" / "player.exe")]
    return command + (["--jobs", str(jobs)] if jobs else [])


def thumbnail_command(photos, work):
    """`vips thumbnail` once per photo, one process per core, at the builder's fit, quality
    and JPEG options."""
    listing = work / "photos.txt"
    listing.write_text("".join(f"{photo}\n" for photo in photos))
    out = f"{work}/thumbnails/%s.jpg[Q={QUALITY},optimize_coding,strip,subsample_mode=on,interlace=false]"
    (work / "thumbnails").mkdir(exist_ok=True)
    return ["sh", "-c", f"xargs -P {os.cpu_count()} -I{{}} vips thumbnail {{}} '{out}' {FIT[0]} "
                        f"--height {FIT[1]} --size down < {listing}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builder", nargs="?", default=str(REPO / "dist" / "bin" / "kaleidra"))
    parser.add_argument("--counts", default="25,100,300,1000")
    parser.add_argument("--jobs", type=int, default=16, help="the builder's workers (0: no --jobs, for a builder without it)")
    parser.add_argument("--race", type=int, default=100, help="photos in the race with vips thumbnail (0: none)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--baseline", help="another builder raced in the same rounds")
    options = parser.parse_args()
    counts = [int(count) for count in options.counts.split(",") if count]
    photos = cached_photos(max(counts + [options.race]))
    print(f"{os.cpu_count()} cores, load {' '.join(open('/proc/loadavg').read().split()[:3])}; "
          f"photos of {WIDTH}x{HEIGHT}, {sum(p.stat().st_size for p in photos[:100]) / 1e6:.0f} MB per 100")

    print(f"\n| photos | peak memory | wall time | saver |  ({options.builder}, --jobs {options.jobs or 'not given'})")
    print("|---|---|---|---|")
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="kaleidra-scale.") as work:
            work = Path(work)
            peak, wall = timed(build_command(options.builder, photos[:count], work, options.jobs))
            size = (work / "Photos.scr").stat().st_size
            print(f"| {count} | {peak:.0f} MB | {wall:.2f} s | {size / 1e6:.1f} MB |", flush=True)

    if options.race:
        print(f"\nrace, {options.race} photos, {options.rounds} rounds, one worker or process per core:")
        builds, thumbnails, ratios, baselines, baseRatios = [], [], [], [], []
        with tempfile.TemporaryDirectory(prefix="kaleidra-race.") as work:
            work = Path(work)
            race = photos[:options.race]
            for round_ in range(options.rounds):
                # The order alternates, so that none always runs on a cooler machine.
                runs = [("build", build_command(options.builder, race, work)),
                        ("thumbnail", thumbnail_command(race, work))]
                if options.baseline:
                    runs.insert(1, ("baseline", build_command(options.baseline, race, work)))
                if round_ % 2:
                    runs.reverse()
                times = {}
                for name, command in runs:
                    start = time.monotonic()
                    subprocess.run(command, check=True, capture_output=True)
                    times[name] = time.monotonic() - start
                builds.append(times["build"])
                thumbnails.append(times["thumbnail"])
                ratios.append(times["build"] / times["thumbnail"])
                line = (f"  round {round_ + 1}: kaleidra build {times['build']:.2f} s, "
                        f"vips thumbnail {times['thumbnail']:.2f} s, ratio {ratios[-1]:.2f}")
                if options.baseline:
                    baselines.append(times["baseline"])
                    baseRatios.append(times["baseline"] / times["thumbnail"])
                    line += f"; baseline {times['baseline']:.2f} s, ratio {baseRatios[-1]:.2f}"
                print(line, flush=True)
        print(f"medians: kaleidra build {statistics.median(builds):.2f} s, vips thumbnail "
              f"{statistics.median(thumbnails):.2f} s, ratio {statistics.median(ratios):.2f} "
              f"(range {min(ratios):.2f}-{max(ratios):.2f})")
        if options.baseline:
            print(f"baseline {options.baseline}: {statistics.median(baselines):.2f} s, ratio "
                  f"{statistics.median(baseRatios):.2f} (range {min(baseRatios):.2f}-{max(baseRatios):.2f})")


if __name__ == "__main__":
    main()
