#!/usr/bin/env python3
"""Runs the fuzz targets of the fuzzing build and tells, per target, the executions, the
coverage and the findings; exits 1 when any target found something.

    scripts/fuzz.py --build build/fuzz [--seconds 60] [--jobs 6] [TARGET ...]
    scripts/fuzz.py --build build/fuzz --seconds 20 --smoke TARGET      (the CTest smoke test)

Each target starts from its committed seeds (fuzz/corpus/<target>/) and, unless --smoke,
a working corpus that grows from run to run (<build>/corpus/<target>/); --smoke starts from
the seeds alone and keeps nothing. libFuzzer runs with the allocator capped at 1 GB per
block, as a 32-bit process is (-malloc_limit_mb=1024), the target's dictionary and its
options (fuzz/dict/, fuzz/options/). A finding (a crash, a broken check, a block over the
cap, a unit over the time limit, a leak) leaves its input in <build>/findings/<target>/
and its log in <build>/logs/<target>.log.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
FUZZ = SOURCE / "fuzz"
SKIPPED = 4  # the smoke test's exit code when the fuzzing build is missing (CTest: skipped)
FINDING_PREFIXES = ("crash-", "leak-", "timeout-", "oom-")


def all_targets():
    text = (FUZZ / "Targets.cmake").read_text()
    match = re.search(r"set\(KALEIDRA_FUZZ_TARGETS\s+([^)]*)\)", text)
    return match.group(1).split()


def target_options(name):
    options = {"malloc_limit_mb": "1024", "rss_limit_mb": "2560", "timeout": "20", "max_len": "4096"}
    path = FUZZ / "options" / f"{name}.options"
    if path.exists():
        for line in path.read_text().splitlines():
            line = line.split("#", 1)[0].strip()
            if "=" in line:
                key, value = line.split("=", 1)
                options[key.strip()] = value.strip()
    return options


def parse_log(text):
    """Executions, covered edges, instrumented edges, features and corpus size from a
    libFuzzer log."""
    result = {"executions": 0, "coverage": 0, "edges": 0, "features": 0, "corpus": 0}
    for match in re.finditer(r"\((\d+) inline 8-bit counters\)", text):
        result["edges"] += int(match.group(1))
    status = None
    for status in re.finditer(r"^#(\d+)\s+\w+\s+cov: (\d+) ft: (\d+) corp: (\d+)", text, re.M):
        pass
    if status:
        result["executions"] = int(status.group(1))
        result["coverage"] = int(status.group(2))
        result["features"] = int(status.group(3))
        result["corpus"] = int(status.group(4))
    executed = re.search(r"stat::number_of_executed_units: (\d+)", text)
    if executed:
        result["executions"] = int(executed.group(1))
    done = re.search(r"^Done (\d+) runs", text, re.M)
    if done:
        result["executions"] = max(result["executions"], int(done.group(1)))
    return result


def run_target(name, build, seconds, smoke):
    binary = build / "fuzz" / f"fuzz_{name}"
    if not binary.exists():
        return {"name": name, "missing": True}
    findings = build / "findings" / name
    findings.mkdir(parents=True, exist_ok=True)
    logs = build / "logs"
    logs.mkdir(parents=True, exist_ok=True)
    before = set(os.listdir(findings))
    seeds = FUZZ / "corpus" / name
    scratch = None
    if smoke:
        scratch = Path(tempfile.mkdtemp(prefix=f"kaleidra-fuzz-{name}-"))
        corpus = scratch
    else:
        corpus = build / "corpus" / name
        corpus.mkdir(parents=True, exist_ok=True)
    command = [str(binary), f"-max_total_time={seconds}", "-print_final_stats=1",
               f"-artifact_prefix={findings}/"]
    command += [f"-{key}={value}" for key, value in target_options(name).items()]
    dictionary = FUZZ / "dict" / f"{name}.dict"
    if dictionary.exists():
        command.append(f"-dict={dictionary}")
    command += [str(corpus), str(seeds)]
    log_path = logs / f"{name}.log"
    started = time.monotonic()
    with open(log_path, "w") as log:
        # As a smoke test beside the other tests, the fuzzer gives way to them (the Wine
        # tests listen to sound against a clock).
        niceness = (lambda: os.nice(19)) if smoke else None
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   preexec_fn=niceness)
        process.wait()
    elapsed = time.monotonic() - started
    # The target's scratch folder, left behind when it ended on a finding.
    shutil.rmtree(f"/dev/shm/kaleidra-fuzz-{process.pid}", ignore_errors=True)
    shutil.rmtree(f"/tmp/kaleidra-fuzz-{process.pid}", ignore_errors=True)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    text = log_path.read_text(errors="replace")
    result = parse_log(text)
    new = sorted(f for f in set(os.listdir(findings)) - before if f.startswith(FINDING_PREFIXES))
    result.update(name=name, seconds=elapsed, exit=process.returncode, log=log_path,
                  findings=[findings / f for f in new],
                  summary=[line for line in text.splitlines()
                           if line.startswith(("SUMMARY:", "==")) and "ERROR" in line or "check failed" in line][:3],
                  slow=len(re.findall(r"^Slowest unit: ", text, re.M)))
    result["found"] = bool(new) or process.returncode != 0
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="the fuzzing build tree (build/fuzz)")
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("FUZZ_SECONDS", 60)))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("FUZZ_JOBS", 6)),
                        help="targets run at once (default 6)")
    parser.add_argument("--smoke", action="store_true", help="start from the seeds alone and keep no corpus")
    parser.add_argument("targets", nargs="*")
    args = parser.parse_args()
    build = args.build.resolve()
    names = args.targets or all_targets()
    unknown = [n for n in names if n not in all_targets()]
    if unknown:
        parser.error(f"unknown target(s): {' '.join(unknown)}; the targets are {' '.join(all_targets())}")

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(args.jobs, len(names)))) as pool:
        results = list(pool.map(lambda n: run_target(n, build, args.seconds, args.smoke), names))

    missing = [r["name"] for r in results if r.get("missing")]
    if missing:
        print(f"fuzz: {build} has no fuzz_{', fuzz_'.join(missing)}: run `make fuzz-build`")
        return SKIPPED if args.smoke else 1

    print(f"{'target':<14} {'time':>6} {'executions':>11} {'exec/s':>8} {'coverage':>16} {'features':>9} "
          f"{'corpus':>7}  findings")
    for r in results:
        coverage = f"{r['coverage']}/{r['edges']}" if r["edges"] else str(r["coverage"])
        rate = r["executions"] / r["seconds"] if r["seconds"] > 0 else 0
        found = ", ".join(str(f) for f in r["findings"]) if r["findings"] else (
            f"exit {r['exit']} (see {r['log']})" if r["exit"] != 0 else "none")
        print(f"{r['name']:<14} {r['seconds']:>5.0f}s {r['executions']:>11} {rate:>8.0f} {coverage:>16} "
              f"{r['features']:>9} {r['corpus']:>7}  {found}")
        for line in r["summary"]:
            print(f"    {line}")
        if r["found"]:
            binary = build / "fuzz" / f"fuzz_{r['name']}"
            for f in r["findings"]:
                print(f"    replay: {binary} {f}")
    failed = [r["name"] for r in results if r["found"]]
    if failed:
        print(f"fuzz: findings in {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
