#!/usr/bin/env python3
"""Times `kaleidra decode` against mpg123 and ffmpeg decoding the same 3-minute 128 kbit/s
stereo MP3 to nothing, in rounds that run every decoder once (the order reversed from one
round to the next, so that load on the machine and the position in a round hit all
alike), and prints for each decoder the median, the range and the spread of its wall
times and of its CPU times, and the ratio of each round's times to mpg123's in the same
round.

usage: bench.py KALEIDRA [--rounds N] [--cpu N] [--baseline KALEIDRA] [--win32 PROG.exe]
                [--win32-baseline PROG.exe] [--startup] [--instructions]

--cpu N         pins every decoder (and Wine) to processor N
--baseline K    also times another build of kaleidra (an earlier version, to compare)
--win32 PROG    also times the Win32 decode program under Wine
                (build/win32/bench/decode_bench.exe, which `make bench` builds; its figure
                is the decode time it measures itself, without Wine's start-up)
--win32-baseline PROG
                also times another build of the Win32 decode program
--startup       also times kaleidra and mpg123 starting on a missing file (the process's
                start and exit, in the same rounds)
--instructions  also counts the instructions of one run of each host decoder with
                valgrind (a figure that the machine's load does not move)

The spread is the interquartile range of a decoder's times (how far apart the middle half
of them lie), in milliseconds and as a share of its median; the range is the fastest and
the slowest round. The track is made once with sox and lame in a cache folder
(bench/mpegaudio/.cache).
"""
import argparse
import os
import re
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


def pinned(cpu):
    if cpu is None:
        return None
    return lambda: os.sched_setaffinity(0, {cpu})


def timed(command, cpu, check=True):
    """Wall time and CPU time (user + system) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=pinned(cpu))
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if check and status != 0:
        raise subprocess.CalledProcessError(status, command)
    return wall, usage.ru_utime + usage.ru_stime


def timed_inside(command, cpu, env):
    # Wine's start-up is not the decoder's: the program reports its own decode time.
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env,
                         preexec_fn=pinned(cpu)).stdout
    return float(out.strip().split()[-2])


def instructions(command):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    found = re.search(r"Collected : (\d+)", out)
    return int(found.group(1)) if found else None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kaleidra")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--cpu", type=int, help="pin the decoders to this processor")
    parser.add_argument("--baseline", help="another kaleidra to time alongside")
    parser.add_argument("--win32", help="the Win32 decode program, run under Wine")
    parser.add_argument("--win32-baseline", help="another Win32 decode program to time alongside")
    parser.add_argument("--startup", action="store_true", help="time the processes' start on a missing file")
    parser.add_argument("--instructions", action="store_true", help="count instructions with valgrind")
    args = parser.parse_args()
    track = make_track()
    commands = {
        "kaleidra decode": [args.kaleidra, "decode", track, "/dev/null"],
        "mpg123": ["mpg123", "-q", "-s", track],
        "ffmpeg": ["ffmpeg", "-loglevel", "error", "-i", track, "-f", "null", "-"],
    }
    if args.baseline:
        commands["kaleidra decode (baseline)"] = [args.baseline, "decode", track, "/dev/null"]
    host = list(commands)
    if args.startup:
        missing = os.path.join(cache, "missing.mp3")
        commands["kaleidra start (no file)"] = [args.kaleidra, "decode", missing, "/dev/null"]
        commands["mpg123 start (no file)"] = ["mpg123", "-q", "-s", missing]
    env = None
    if args.win32:
        env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=os.environ.get("WINEPREFIX", "/tmp/mpeg-prefix"))
        commands["Win32 decode under Wine"] = ["wine", args.win32, windows_path(track)]
        if args.win32_baseline:
            commands["Win32 decode (baseline)"] = ["wine", args.win32_baseline, windows_path(track)]
        subprocess.run(commands["Win32 decode under Wine"], env=env, capture_output=True)
    load_before = os.getloadavg()
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in host + [n for n in commands if "no file" in n]}
    names = list(commands)
    for round_number in range(args.rounds):
        for name in names if round_number % 2 == 0 else reversed(names):
            if "Win32" in name:
                wall[name].append(timed_inside(commands[name], args.cpu, env))
            else:
                w, c = timed(commands[name], args.cpu, check="no file" not in name)
                wall[name].append(w)
                cpu[name].append(c)
    load_after = os.getloadavg()

    pin = f", pinned to processor {args.cpu}" if args.cpu is not None else ""
    print(f"track: {track} ({os.path.getsize(track)} bytes), {args.rounds} rounds{pin}")
    print(f"load average (1 min) {load_before[0]:.1f} before, {load_after[0]:.1f} after")
    for title, times in (("wall time (Win32: the decode's own time)", wall), ("CPU time (user + system)", cpu)):
        base = times["mpg123"]
        print(f"{title}:")
        print(f"  {'decoder':26s} {'median':>8s} {'range':>15s} {'spread':>15s}   x mpg123 (median, range of rounds)")
        for name, values in times.items():
            m = statistics.median(values)
            q1, q3 = quartiles(values)
            ratios = [v / b for v, b in zip(values, base)]
            print(f"  {name:26s} {m:7.3f}s {min(values):6.3f}-{max(values):6.3f}s {1000 * (q3 - q1):5.1f} ms"
                  f" {100 * (q3 - q1) / m:4.1f}%   {statistics.median(ratios):5.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
    if args.instructions:
        counts = {name: instructions(commands[name]) for name in host}
        print("instructions (valgrind, one run each):")
        for name in host:
            c = counts[name]
            if c is None:
                print(f"  {name:26s} not counted")
            else:
                print(f"  {name:26s} {c / 1e9:7.3f} G   {c / counts['mpg123']:5.2f} x mpg123")
    return 0


if __name__ == "__main__":
    sys.exit(main())
