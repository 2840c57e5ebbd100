#!/usr/bin/env python3
"""Times `kaleidra decode` against mpg123 and ffmpeg decoding the same 3-minute 128 kbit/s
stereo MP3 to nothing, rounds interleaved so that load on the machine hits all alike, and
prints the medians and the ratios to mpg123.

usage: bench.py KALEIDRA [--rounds N] [--win32 PROG.exe]
(PROG.exe: build/win32/bench/decode_bench.exe, which `make bench` builds; its figure is
the decode time it measures itself, without Wine's start-up.)
The track is made once with sox and lame in a cache folder (bench/mpegaudio/.cache).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
cache = os.path.join(here, ".cache")


def make_track():
    os.makedirs(cache, exist_ok=True)
    track = os.path.join(cache, "track-180s-128k.mp3")
    if not os.path.exists(track):
        wav = os.path.join(cache, "source.wav")
        # Noise and a slow sweep: every subband busy, as in dense music.
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180",
                        "pinknoise", "sine", "220-4400", "vol", "0.4"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "128", wav, track], check=True)
        os.remove(wav)
    return track


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def timed_inside(command, env):
    # Wine's start-up is not the decoder's: the program reports its own decode time.
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout
    return float(out.strip().split()[-2])


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kaleidra")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--win32", help="the Win32 decode program, run under Wine")
    args = parser.parse_args()
    track = make_track()
    commands = {
        "kaleidra decode": [args.kaleidra, "decode", track, "/dev/null"],
        "mpg123": ["mpg123", "-q", "-s", track],
        "ffmpeg": ["ffmpeg", "-loglevel", "error", "-i", track, "-f", "null", "-"],
    }
    env = None
    if args.win32:
        env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=os.environ.get("WINEPREFIX", "/tmp/mpeg-prefix"))
        commands["Win32 decode under Wine"] = ["wine", args.win32, windows_path(track)]
        subprocess.run(commands["Win32 decode under Wine"], env=env, capture_output=True)
    times = {name: [] for name in commands}
    for _ in range(args.rounds):
        for name, command in commands.items():
            if "Wine" in name:
                times[name].append(timed_inside(command, env))
            else:
                times[name].append(timed(command))
    base = statistics.median(times["mpg123"])
    print(f"track: {track} ({os.path.getsize(track)} bytes), {args.rounds} rounds, median wall time")
    for name, values in times.items():
        m = statistics.median(values)
        print(f"  {name:26s} {m:7.3f} s   {m / base:5.2f} x mpg123   (min {min(values):.3f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
