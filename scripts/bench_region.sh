#!/usr/bin/env bash
# A regional study at scale on this machine: BUILDINGS buildings of 1 to 20
# stories (scripts/town.py) x R realisations with the default --keep, all
# cores; its wall time, peak memory and disk, and statistical checks over a
# sample of its realisations (scripts/region_checks.py).
#
#   scripts/bench_region.sh
#
# Environment: BUILDINGS (default 10000), R (default 100), JOBS (default:
# the CPU count), OUT (default: a temporary folder, removed afterwards),
# PYTHON (default /usr/bin/python3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
buildings=${BUILDINGS:-10000}
realisations=${R:-100}
jobs=${JOBS:-$(nproc)}
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${OUT:-$work/out}

"$python" "$root/scripts/town.py" "$buildings" "$work/town.csv"
echo "$buildings buildings x $realisations realisations, -j $jobs; load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/time -f "wall %e s, peak resident memory of one process %M kB" \
  "$python" "$root/build/bin/wind_batch" run "$work/town.csv" --out "$out" --study \
  --realisations "$realisations" -j "$jobs" 2>&1 | grep -v '^wind_batch: [0-9]*/'
echo "disk: $(du -sb "$out" | cut -f1) bytes ($(du -sh "$out" | cut -f1))"
PYTHONPATH="$root/build/python:$root/tests/python" "$python" "$root/scripts/region_checks.py" \
  "$work/town.csv" "$out"
