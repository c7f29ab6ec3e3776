#!/usr/bin/env bash
# Time of wind_batch's closing step (results.csv, summary.md with its
# figures, batch.json) for two package trees: `wind_batch collect` of one
# finished batch of the example town (examples/town.py), the two trees
# alternating ROUNDS times; a markdown table of the median seconds of each.
#
#   scripts/bench_summary.sh PACKAGE_A PACKAGE_B
#
# A package tree is a folder holding windload/ (the build's is build/python).
# Environment: BUILDINGS (default 1000), ROUNDS (default 5), JOBS (workers of
# the batch; default 4), VENTRIX (default: the release build in build/),
# PYTHON (default /usr/bin/python3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
trees=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
buildings=${BUILDINGS:-1000}
rounds=${ROUNDS:-5}
jobs=${JOBS:-4}
python=${PYTHON:-/usr/bin/python3}
ventrix=${VENTRIX:-$root/build/event_generator/Ventrix}
[ -x "$ventrix" ] || { echo "bench_summary.sh: build Ventrix first (scripts/build.sh build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PYTHONPATH=${trees[1]} "$python" "$root/examples/town.py" --buildings "$buildings" \
  --out "$work/town.csv"
PYTHONPATH=${trees[1]} "$python" -m windload.batch run "$work/town.csv" --out "$work/out" \
  -j "$jobs" --ventrix "$ventrix" --keep none >/dev/null 2>&1 || true

collect() {
  local start=$EPOCHREALTIME
  PYTHONPATH=$1 "$python" -m windload.batch collect "$work/out" >/dev/null 2>&1 || true
  awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.3f", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

a=() b=()
for ((r = 0; r < rounds; r++)); do
  a+=("$(collect "${trees[0]}")")
  b+=("$(collect "${trees[1]}")")
done
echo "| buildings | A: collect (s) | B: collect (s) | B - A (s) |"
echo "|---:|---:|---:|---:|"
ma=$(median "${a[@]}") mb=$(median "${b[@]}")
echo "| $buildings | $ma | $mb | $(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%+.3f", b - a }') |"
