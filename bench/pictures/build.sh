#!/usr/bin/env bash
# Builds bench/pictures/slide_step_bench.exe against the Win32 build's libraries.
#   bench/pictures/build.sh [WIN32_BUILD_DIR]   (default build/win32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/win32}
jpeg=${KALEIDRA_JPEG_WIN32:-$HOME/.cache/kaleidra/libjpeg-turbo-win32}
out=${2:-$build/bench/slide_step_bench.exe}
mkdir -p "$(dirname "$out")"
i686-w64-mingw32-g++-posix -std=c++17 -O2 -msse2 -mfpmath=sse -I"$repo" -I"$jpeg/include" \
  "$here/SlideStepBench.cpp" -o "$out" -static -static-libgcc -static-libstdc++ \
  -Wl,--start-group "$build/pictures/libkal_pictures.a" "$build/core/libkal_core.a" \
  "$build/platform/libkal_platform.a" "$jpeg/lib/libjpeg.a" -Wl,--end-group \
  -lgdi32 -luser32 -ladvapi32 -lwinmm -lshell32 -lkernel32
echo "$out"
