#!/usr/bin/env bash
# `make demo`: the demo saver built from media made on the spot and shown under Wine
# (scripts/demo.py does the work; run after `make dist`). Options go to demo.py.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$top/scripts/demo.py" "$@"
