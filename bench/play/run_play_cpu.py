#!/usr/bin/python3
"""CPU time over wall time while a saver with effects, clips and an MP3 track runs for
SECONDS seconds on a 1920 x 1080 Xvfb display: the Linux player (`kaleidra play
--fullscreen`, SDL's disk audio driver) against the Windows player under Wine (the
saver's process; Wine's own server is not counted), both on the same saver, with the X
server's CPU time over the same stretch beside each.

    bench/play/run_play_cpu.py [KALEIDRA] [SECONDS]     (default dist/bin/kaleidra, 30)
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402


def make_saver(builder, player, work):
    for i in range(3):
        subprocess.run(["convert", "-seed", str(i), "-size", "1920x1080", "plasma:fractal", "-blur", "0x1.5",
                        "-quality", "90", str(work / f"p{i}.jpg")], check=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(work / "clip.wav"), "synth", "2",
                    "pluck", "C4", "pluck", "E4", "vol", "0.5"], check=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(work / "track.wav"), "synth", "60",
                    "pinknoise", "sine", "220-880", "vol", "0.3"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", str(work / "track.wav"), str(work / "track.mp3")], check=True)
    (work / "cpu.toml").write_text(
        'name = "CpuBench"\npictures = ["p*.jpg"]\nsounds = ["clip.wav"]\ntracks = ["track.mp3"]\n'
        "[defaults]\nredraw_speed = 3\nsound_pause = 5\nuse_effects = true\nresize = true\n")
    saver = work / "CpuBench.scr"
    subprocess.run([str(builder), "build", str(work / "cpu.toml"), "-o", str(saver), "--player", str(player)], check=True,
                   stdout=subprocess.DEVNULL)
    return saver


def process_cpu(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_of(command, env, seconds, display):
    """(CPU seconds of the command and its descendants, of the X server meanwhile, wall
    seconds), the command ended after `seconds`."""
    server = process_cpu(display.process.pid)
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    process.terminate()
    _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime, process_cpu(display.process.pid) - server, time.monotonic() - start


def report(name, cpu, server, wall):
    print(f"{name:24s} {cpu:6.2f} s CPU in {wall:5.1f} s = {100 * cpu / wall:5.1f} % of one core; "
          f"the X server {100 * server / wall:5.1f} %")


def main():
    builder = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else REPO / "dist" / "bin" / "kaleidra"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    programs = harness.Programs()
    with tempfile.TemporaryDirectory(prefix="kaleidra-cpu.") as folder:
        work = Path(folder)
        saver = make_saver(builder, programs.player, work)
        display = harness.Display(size="1920x1080x24")
        wine = None
        try:
            env = dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="disk",
                       SDL_DISKAUDIOFILE=str(work / "audio.raw"))
            report("kaleidra play (Linux)", *cpu_of([str(builder), "play", str(saver), "--fullscreen"], env,
                                                     seconds, display))
            wine = harness.Wine(work / "wine", harness.prefix_template(programs.cache), display, programs)
            command = ["wine", str(saver), "/s"]
            report("player.exe under Wine", *cpu_of(command, wine.env, seconds, display))
        finally:
            if wine:
                wine.close()
            display.close()


if __name__ == "__main__":
    main()
