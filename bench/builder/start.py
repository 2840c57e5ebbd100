#!/usr/bin/env python3
"""The builder's start: `kaleidra --version` and `kaleidra inspect SAVER` against
`git --version`, side by side, timed by hyperfine (no shell, warm caches), with the
shared libraries each one loads (the dynamic loader's own trace, LD_DEBUG=libs) and its
peak resident memory.

    bench/builder/start.py [--builder dist/bin/kaleidra] [--player dist/share/kaleidra/player.exe] [--runs 300]

The saver is made on the spot: a JPEG picture, a PCM clip and an MP3 track, all stored
as they are. Goals: at most 10 ms and at most 25 shared libraries per command.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def libraries(command, env):
    """The shared libraries the dynamic loader initialises for `command`, by name."""
    with tempfile.TemporaryDirectory() as trace_dir:
        trace = os.path.join(trace_dir, "trace")
        subprocess.run(command, env=dict(env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=trace),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        names = set()
        for name in os.listdir(trace_dir):
            with open(os.path.join(trace_dir, name)) as lines:
                for line in lines:
                    if "calling init: " in line:
                        names.add(os.path.basename(line.split("calling init: ", 1)[1].strip()))
        return sorted(names)


def peak_memory(command):
    """The peak resident memory of one run of `command`, in MB, as GNU time reports it
    (a fork of this interpreter would count the interpreter's pages as the child's)."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "/dev/stdout"] + command, check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return int(done.stdout.strip().splitlines()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--builder", default="dist/bin/kaleidra")
    parser.add_argument("--player", default="dist/share/kaleidra/player.exe")
    parser.add_argument("--runs", type=int, default=300)
    args = parser.parse_args()
    builder = os.path.abspath(args.builder)

    with tempfile.TemporaryDirectory() as work:
        run = lambda *command: subprocess.run(command, cwd=work, check=True, stdout=subprocess.DEVNULL)
        run("convert", "-size", "640x480", "plasma:fractal", "-quality", "90", "picture.jpg")
        run("sox", "-q", "-n", "-r", "22050", "-c", "1", "-b", "16", "clip.wav", "synth", "1", "sine", "440")
        run("lame", "--quiet", "clip.wav", "track.mp3")
        with open(os.path.join(work, "saver.toml"), "w") as manifest:
            manifest.write('name = "Start"\npictures = ["picture.jpg"]\nsounds = ["clip.wav"]\ntracks = ["track.mp3"]\n')
        run(builder, "build", "saver.toml", "-o", "Start.scr", "--player", os.path.abspath(args.player), "--quiet")
        saver = os.path.join(work, "Start.scr")

        commands = [("git --version", ["git", "--version"]),
                    ("kaleidra --version", [builder, "--version"]),
                    ("kaleidra inspect Start.scr", [builder, "inspect", saver]),
                    ("kaleidra check (stored media)", [builder, "check", os.path.join(work, "saver.toml"),
                                                       "--player", os.path.abspath(args.player)])]
        env = dict(os.environ)
        counts = {label: libraries(command, env) for label, command in commands}
        memory = {label: peak_memory(command) for label, command in commands}
        results = os.path.join(work, "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", str(args.runs), "--style", "none",
                        "--export-json", results] +
                       [" ".join(command) for _, command in commands],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(results) as data:
            timings = json.load(data)["results"]

    print(f"{'command':32} {'median':>9} {'mean':>9} {'stddev':>9} {'min':>9} {'libraries':>10} {'peak RSS':>9}")
    for (label, _), timing in zip(commands, timings):
        print(f"{label:32} {timing['median'] * 1e3:7.2f}ms {timing['mean'] * 1e3:7.2f}ms "
              f"{timing['stddev'] * 1e3:7.2f}ms {timing['min'] * 1e3:7.2f}ms {len(counts[label]):10} {memory[label]:6.1f} MB")
    for label, _ in commands[1:]:
        loaded = counts[label]
        print(f"{label}: {' '.join(loaded) if len(loaded) <= 25 else ' '.join(loaded[:12]) + ' ...'}")


if __name__ == "__main__":
    sys.exit(main())
