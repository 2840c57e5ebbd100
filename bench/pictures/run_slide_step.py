#!/usr/bin/python3
"""Runs slide_step_bench.exe (built by `make bench`) under Wine on a 1920 x 1080 Xvfb
display, with a photo-like 1920 x 1080 JPEG made by ImageMagick, through the end-to-end
tests' harness.

    bench/pictures/run_slide_step.py [WIN32_BUILD_DIR] [REPEATS] [--photo WxH] [--fit WxH]

--photo makes the photo at that size instead (4032x3024: a phone's 12 megapixels);
--fit stores it first as the builder does with that `fit` (the picture the saver would
hold), and benchmarks the stored picture.
"""

import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "win32"))
    parser.add_argument("repeats", nargs="?", default="9")
    parser.add_argument("--photo", default="1920x1080")
    parser.add_argument("--fit")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    repeats = options.repeats
    bench = build / "bench" / "slide_step_bench.exe"
    if not bench.exists():
        sys.exit(f"{bench} is missing: run `make bench` first")
    programs = harness.Programs()
    with tempfile.TemporaryDirectory(prefix="kaleidra-bench.") as work:
        work = Path(work)
        photo = work / "photo.jpg"
        make_photo(photo, options.photo)
        if options.fit:
            photo = stored_picture(programs, work, photo, options.fit)
        display = harness.Display(size="1920x1080x24")
        wine = None
        try:
            wine = harness.Wine(work / "wine", harness.prefix_template(programs.cache), display,
                                programs)
            result = wine.run(bench, harness.windows_path(photo), repeats, timeout=300)
            sys.stdout.write(result.stdout)
            sys.stderr.write(result.stderr)
            return result.code
        finally:
            if wine:
                wine.close()
            display.close()


def make_photo(path, size):
    """Fractal plasma, slightly blurred: smooth areas and fine detail, like a photo."""
    subprocess.run(["convert", "-seed", "4", "-size", size, "plasma:fractal", "-blur", "0x1.5",
                    "-quality", "90", "-sampling-factor", "2x2", str(path)], check=True, timeout=300)


def stored_picture(programs, work, photo, fit):
    """The picture as a saver built with `fit` stores it, cut out of the saver."""
    saver = harness.build_saver(programs, work, {"name": "Bench", "fit": fit, "pictures": [photo.name]})
    inspected = subprocess.run([str(programs.builder), "inspect", "--json", str(saver)], capture_output=True,
                               text=True, check=True)
    record = next(r for r in json.loads(inspected.stdout)["records"] if r["kind_name"] == "picture")
    stored = work / "stored.jpg"
    stored.write_bytes(saver.read_bytes()[record["value"]:record["end"]])
    return stored


if __name__ == "__main__":
    sys.exit(main())
