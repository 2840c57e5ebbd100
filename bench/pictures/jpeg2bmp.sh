#!/usr/bin/env bash
# kaleidra jpeg2bmp against djpeg -bmp on the same photo-like 1920 x 1080 JPEG, in the
# same run: median wall time of RUNS conversions each, interleaved, and their ratio.
#   bench/pictures/jpeg2bmp.sh [KALEIDRA] [RUNS]    (default dist/bin/kaleidra, 31)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
kaleidra=${1:-$repo/dist/bin/kaleidra}
runs=${2:-31}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -seed 4 -size 1920x1080 plasma:fractal -blur 0x1.5 -quality 90 -sampling-factor 2x2 "$work/photo.jpg"
"$kaleidra" jpeg2bmp "$work/photo.jpg" "$work/k.bmp"
djpeg -bmp -outfile "$work/d.bmp" "$work/photo.jpg"
cmp -s "$work/k.bmp" "$work/d.bmp" || { echo "the two BMP files differ" >&2; exit 1; }
/usr/bin/python3 - "$kaleidra" "$work" "$runs" <<'PY'
import subprocess, sys, time
kaleidra, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {"kaleidra jpeg2bmp": [kaleidra, "jpeg2bmp", f"{work}/photo.jpg", f"{work}/k.bmp"],
            "djpeg -bmp": ["djpeg", "-bmp", "-outfile", f"{work}/d.bmp", f"{work}/photo.jpg"]}
times = {name: [] for name in commands}
for _ in range(runs):
    for name, command in commands.items():
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times[name].append(time.perf_counter() - start)
median = {name: sorted(t)[len(t) // 2] * 1000 for name, t in times.items()}
for name, value in median.items():
    print(f"{name:18s} {value:6.1f} ms (median of {runs})")
print(f"ratio              {median['kaleidra jpeg2bmp'] / median['djpeg -bmp']:.2f}")
PY
