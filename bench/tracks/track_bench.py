#!/usr/bin/python3
"""The MP3 tracks under Wine, through the end-to-end tests' harness (its display, prefix
and recording wave device), with a 150 s 128 kbit/s stereo track made by sox and lame:

1. the saver's CPU time over wall time while the track plays for 30 s (no pictures),
   against the same saver without the track, and the wineserver's share beside it; and how
   much sound the recording device took in that time (it need not keep real time);
2. the delay from StartTrack (what a tick of the track timer calls) to the first buffer at
   the wave device, and StopTrack's time in the middle of a track, timed inside
   track_start_bench.exe (built by `make bench`);
3. the time from a key that closes the saver in the middle of the track to the end of its
   process.

    bench/tracks/track_bench.py [WIN32_BUILD_DIR] [ROUNDS]     # default build/win32, 5
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402

SAVER_CLASS = "WindowsScreenSaverClass"
CPU_SECONDS = 30
TICKS = os.sysconf("SC_CLK_TCK")


def make_track(folder):
    wav, track = folder / "source.wav", folder / "track-150s-128k.mp3"
    # Noise and a slow sweep: every subband busy, as in dense music.
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", str(wav), "synth", "150",
                    "pinknoise", "sine", "220-4400", "vol", "0.4"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", str(wav), str(track)], check=True)
    wav.unlink()
    return track


def wineserver_of(wine):
    """The pid of the wineserver of the test's prefix."""
    wanted = ("WINEPREFIX=" + str(wine.prefix)).encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (entry / "comm").read_text().startswith("wineserver") and \
                    wanted in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except OSError:
            continue
    raise harness.HarnessError("no wineserver for the prefix")


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def start_saver(wine, saver):
    process = wine.start(saver, "/s")
    if wine.driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15) is None:
        raise harness.HarnessError("no saver window")
    return process


def cpu_share(wine, saver, with_track):
    """(saver's share of one core, wineserver's) over CPU_SECONDS of wall time."""
    process = start_saver(wine, saver)
    try:
        if with_track:
            wine.wait_for_samples(len(wine.recorded_samples()) + 44100 * 2 * 3, timeout=20)  # steady
        else:
            time.sleep(3)
        # `wine` becomes the Windows program's own process; Wine's sound driver runs in it.
        pid = process.popen.pid
        server_pid = wineserver_of(wine)
        start_wall = time.monotonic()
        start_cpu, start_server = cpu_seconds(pid), cpu_seconds(server_pid)
        start_sound = len(wine.recorded_samples())
        time.sleep(CPU_SECONDS)
        wall = time.monotonic() - start_wall
        share = (cpu_seconds(pid) - start_cpu) / wall
        server = (cpu_seconds(server_pid) - start_server) / wall
        # The recording device need not keep real time: how much sound the wall time held.
        pace = (len(wine.recorded_samples()) - start_sound) / (44100 * 2) / wall
    finally:
        wine.driver.keys("SPACE")
        process.wait(timeout=20)
    return share, server, pace if with_track else 0.0


def close_time(wine, saver):
    """Seconds from the end of the driver's key press to the end of the saver's process,
    and from the start of the press (the driver itself takes about 0.2 s)."""
    process = start_saver(wine, saver)
    wine.wait_for_samples(len(wine.recorded_samples()) + 44100 * 2 * 4, timeout=30)
    before = time.monotonic()
    wine.driver.keys("SPACE")
    after = time.monotonic()
    process.wait(timeout=20)
    end = time.monotonic()
    return end - after, end - before


def main():
    build = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else REPO / "build" / "win32"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bench = build / "bench" / "track_start_bench.exe"
    if not bench.exists():
        sys.exit(f"{bench} is missing: run `make bench` first")
    programs = harness.Programs()
    with tempfile.TemporaryDirectory(prefix="kaleidra-bench.") as work:
        work = Path(work)
        media = harness.Media(work / "media")
        track = make_track(media.folder)
        defaults = {"redraw_speed": 60, "mute": 0, "sound_shuffle": 0}
        saver = harness.build_saver(programs, media.folder, {"name": "TrackBench", "tracks": [track.name],
                                                            "defaults": defaults}, "TrackBench.scr")
        quiet = harness.build_saver(programs, media.folder, {"name": "QuietBench", "defaults": defaults},
                                    "QuietBench.scr")
        display = harness.Display()
        wine = None
        try:
            wine = harness.Wine(work / "wine", harness.prefix_template(programs.cache), display, programs)
            print(f"track: {track.name}, {track.stat().st_size} bytes")

            share, server, pace = cpu_share(wine, saver, True)
            base, base_server, _ = cpu_share(wine, quiet, False)
            print(f"CPU over {CPU_SECONDS} s of wall time: saver playing the track {100 * share:.2f} % of one "
                  f"core (wineserver {100 * server:.2f} %); without the track {100 * base:.2f} % "
                  f"(wineserver {100 * base_server:.2f} %)")
            print(f"the device played {pace:.2f} s of sound per second of wall time: "
                  f"{100 * share / pace:.2f} % of one core per second of sound")

            result = wine.run(bench, harness.windows_path(track), rounds, 4, timeout=300)
            sys.stdout.write(result.stdout)
            sys.stderr.write(result.stderr)

            closes = [close_time(wine, saver) for _ in range(rounds)]
            after = [c[0] for c in closes]
            before = [c[1] for c in closes]
            print(f"close to process end, {rounds} rounds: median {statistics.median(after):.2f} s "
                  f"after the key (max {max(after):.2f} s), {statistics.median(before):.2f} s from the "
                  f"driver's start (max {max(before):.2f} s)")
            return result.code
        finally:
            if wine:
                wine.close()
            display.close()


if __name__ == "__main__":
    sys.exit(main())
