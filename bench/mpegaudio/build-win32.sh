#!/usr/bin/env bash
# Builds decode-bench.exe from the Win32 libraries of a configured Win32 build tree:
#   bench/mpegaudio/build-win32.sh [BUILD_DIR]   (default build/mpeg-win32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/mpeg-win32}
cmake --build "$build" --target kal_mpegaudio kal_sound kal_platform -j4 >/dev/null
i686-w64-mingw32-g++-posix -std=c++17 -O2 -msse2 -mfpmath=sse -I"$root" "$here/DecodeBench.cpp" \
  "$build/sound/libkal_sound.a" "$build/mpegaudio/libkal_mpegaudio.a" "$build/platform/libkal_platform.a" \
  -static -static-libgcc -static-libstdc++ -o "$build/decode-bench.exe"
echo "$build/decode-bench.exe"
