#!/usr/bin/env bash
# Builds the MIDI refill benchmark for the host (-O2, as the player's release build).
#   bench/midi/build.sh [OUT]    (default build/bench/midi_fill_bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=${1:-$repo/build/bench/midi_fill_bench}
mkdir -p "$(dirname "$out")"
g++ -std=c++17 -O2 -I"$repo" "$here/FillBench.cpp" "$repo/sound/MidiFile.cpp" \
  "$repo/platform/posix/File.cpp" -o "$out"
echo "$out"
