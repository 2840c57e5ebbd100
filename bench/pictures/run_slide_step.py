#!/usr/bin/python3
"""Runs slide_step_bench.exe (built by `make bench`) under Wine on a 1920 x 1080 Xvfb
display, with a photo-like 1920 x 1080 JPEG made by ImageMagick, through the end-to-end
tests' harness.

    bench/pictures/run_slide_step.py [WIN32_BUILD_DIR] [REPEATS]
"""

import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402


def main():
    build = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else REPO / "build" / "win32"
    repeats = sys.argv[2] if len(sys.argv) > 2 else "9"
    bench = build / "bench" / "slide_step_bench.exe"
    if not bench.exists():
        sys.exit(f"{bench} is missing: run `make bench` first")
    programs = harness.Programs()
    with tempfile.TemporaryDirectory(prefix="kaleidra-bench.") as work:
        work = Path(work)
        photo = work / "photo.jpg"
        make_photo(photo)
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


def make_photo(path):
    """Fractal plasma, slightly blurred: smooth areas and fine detail, like a photo."""
    subprocess.run(["convert", "-seed", "4", "-size", "1920x1080", "plasma:fractal", "-blur", "0x1.5",
                    "-quality", "90", "-sampling-factor", "2x2", str(path)], check=True, timeout=60)


if __name__ == "__main__":
    sys.exit(main())
