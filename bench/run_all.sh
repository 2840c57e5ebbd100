#!/usr/bin/env bash
# Every benchmark of BENCHMARKS.md in one run, one after the other (so that they do not
# slow each other down), each with the command its section names. The output of each
# goes to out/bench/NAME.txt as well as to the terminal.
#   bench/run_all.sh          (after `make`; it runs `make bench` itself)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
log=$repo/out/bench
mkdir -p "$log"

step() {
  local name=$1
  shift
  echo "== $name: $*"
  "$@" 2>&1 | tee "$log/$name.txt"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
     "load $(cut -d' ' -f1-3 /proc/loadavg), $(wine --version)" | tee "$log/machine.txt"
make bench >/dev/null
step builder_start bench/builder/start.py --builder dist/bin/kaleidra --runs 300
step jpeg2bmp bench/pictures/jpeg2bmp.sh dist/bin/kaleidra 31
step slide_step bench/pictures/run_slide_step.py build/win32 9
step slide_step_photo bench/pictures/run_slide_step.py build/win32 9 --photo 4032x3024
step slide_step_photo_fit bench/pictures/run_slide_step.py build/win32 9 --photo 4032x3024 --fit 1920x1080
step build_photos bench/pictures/run_build_photos.py dist/bin/kaleidra 100 3
step build_at_scale bench/builder/build_at_scale.py dist/bin/kaleidra
step studio_photos node bench/studio/photos.mjs 100 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
WINEPREFIX=$prefix step decode /usr/bin/python3 bench/mpegaudio/bench.py build/host/tools/kaleidra \
  --rounds 21 --startup --win32 build/win32/bench/decode_bench.exe
step tracks bench/tracks/track_bench.py build/win32 5
step midi_fill build/host/bench/midi_fill_bench
# The Linux player's slide step on a 1920 x 1080 display of its own (Xvfb picks a free
# number), on the same photo as the Windows player's slide step.
photo=$prefix/photo.jpg
convert -seed 4 -size 1920x1080 plasma:fractal -blur 0x1.5 -quality 90 -sampling-factor 2x2 "$photo"
exec 9< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&9
read -r display <&9
DISPLAY=:$display step play_step build/host/bench/play_step_bench "$photo" 1920x1080 15
kill "$xvfb"
step play_cpu bench/play/run_play_cpu.py dist/bin/kaleidra 30
step player_size bench/player/size.py build/win32 dist
step uninstaller bash -c 'stat -c "%s bytes" build/win32/uninstaller/ssunstl.exe &&
  i686-w64-mingw32-objdump -p build/win32/uninstaller/ssunstl.exe | grep "DLL Name"'
