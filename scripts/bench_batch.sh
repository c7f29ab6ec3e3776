#!/usr/bin/env bash
# Throughput of wind_batch beside a plain xargs loop over Ventrix: the same
# BUILDINGS ten-story BIM files, with N = 1 and N = the usable cores, run one
# after the other, and a markdown table of buildings per second. With ROUNDS
# above 1 the loop and wind_batch alternate ROUNDS times at each N and the
# table gives the median time of each.
#
#   scripts/bench_batch.sh
#
# Environment: BUILDINGS (default 500), STORIES (default 10), JOBS (the
# largest N; default: the usable cores), ROUNDS (default 1), VENTRIX
# (default: the release build in build/), PYTHON (default /usr/bin/python3),
# BATCH_ARGS (more arguments of wind_batch run, e.g. "--study": the buildings
# simulated in-process, one realisation each, EVENT files kept).
# wind_batch reads the force series with the build's windload module
# (build/python) when it was built, else with its Python reader.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
buildings=${BUILDINGS:-500}
stories=${STORIES:-10}
cores=${JOBS:-$(nproc)}
rounds=${ROUNDS:-1}
python=${PYTHON:-/usr/bin/python3}
ventrix=${VENTRIX:-$root/build/event_generator/Ventrix}
[ -x "$ventrix" ] || { echo "bench_batch.sh: build Ventrix first (scripts/build.sh build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bims"
for ((i = 0; i < buildings; i++)); do
  cat >"$work/bims/b$i.json" <<EOF
{"GeneralInformation": {"units": {"length": "m"}, "height": $((4 * stories)), "width": $((20 + i % 20)), "stories": $stories},
 "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": $((80 + i % 40)),
             "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}]}
EOF
done

. "$root/scripts/ventrix_loop.sh"
rate() { awk -v n="$buildings" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }

batch_run() {
  rm -rf "$work/out"
  local start=$EPOCHREALTIME
  "$python" "$root/build/bin/wind_batch" run "$work/bims" --out "$work/out" -j "$1" \
    --ventrix "$ventrix" ${BATCH_ARGS:-} 2>/dev/null
  seconds "$start" "$EPOCHREALTIME"
}

echo "| N | xargs loop (buildings/s) | wind_batch (buildings/s) | wind_batch / loop | wind_batch scaling |"
echo "|---:|---:|---:|---:|---:|"
one=""
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for n in 1 "$cores"; do
  loops=() batches=()
  for ((r = 0; r < rounds; r++)); do
    loops+=("$(xargs_loop "$n")")
    batches+=("$(batch_run "$n")")
  done
  loop=$(median "${loops[@]}")
  batch=$(median "${batches[@]}")
  [ -z "$one" ] && one=$(rate "$batch")
  scaling=$(awk -v r="$(rate "$batch")" -v o="$one" -v n="$n" 'BEGIN { printf "%.2f", r / (o * n) }')
  ratio=$(awk -v a="$loop" -v b="$batch" 'BEGIN { printf "%.2f", a / b }')
  echo "| $n | $(rate "$loop") | $(rate "$batch") | $ratio | $scaling |"
done
