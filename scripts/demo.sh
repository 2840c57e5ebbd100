#!/usr/bin/env bash
# Builds the demo saver from media made on the spot, shows what it holds, then runs it
# under Wine for a few seconds (on the user's display when there is one, else on a
# virtual one) and keeps a screenshot and the sound it played in out/demo/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/out/demo
media=$out/media
seconds=${DEMO_SECONDS:-10}
mkdir -p "$media"

"$top/build/host/tools/kaleidra-demo-media" "$media"
lame --quiet -b 64 "$media/track-source.wav" "$media/melody.mp3"
rm -f "$media/track-source.wav"

"$top/dist/bin/kaleidra" build "$top/demo/demo.toml" -o "$out/Demo.scr"
"$top/dist/bin/kaleidra" inspect "$out/Demo.scr"

# A Wine prefix of the demo's own, and a HOME whose sound device records into a file.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
home=$out/home
mkdir -p "$home"
rm -f "$out/sound.raw"
cat > "$home/.asoundrc" <<ASOUND
pcm.!default {
  type file
  slave.pcm "null"
  file "|cat >> $out/sound.raw"
  format "raw"
}
ASOUND

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "demo: preparing a Wine prefix (once)"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
fi

echo "demo: running the saver for $seconds seconds"
HOME=$home wine "$out/Demo.scr" /s >/dev/null 2>&1 &
saver=$!
sleep "$seconds"
import -window root "$out/screenshot.png" 2>/dev/null || true
xdotool key Escape 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
kill "$saver" 2>/dev/null || true

if [ -s "$out/sound.raw" ]; then
  # The demo's clips and its track are all 22050 Hz mono, so the recording makes one WAV
  # file (a clip that sounds while the track plays arrives in blocks between the track's).
  sox -q -t raw -r 22050 -e signed -b 16 -c 1 "$out/sound.raw" "$out/sound.wav"
  echo "demo: the wave device played $(stat -c %s "$out/sound.raw") bytes: $out/sound.wav"
else
  echo "demo: nothing reached the wave device"
fi
echo "demo: screenshot in $out/screenshot.png"
