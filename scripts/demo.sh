#!/usr/bin/env bash
# Builds the demo saver from media made on the spot and shows what it holds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/out/demo
media=$out/media
mkdir -p "$media"

"$top/build/host/tools/kaleidra-demo-media" "$media"
lame --quiet -b 128 "$media/track-source.wav" "$media/melody.mp3"
rm -f "$media/track-source.wav"

"$top/dist/bin/kaleidra" build "$top/demo/demo.toml" -o "$out/Demo.scr"
"$top/dist/bin/kaleidra" inspect "$out/Demo.scr"
