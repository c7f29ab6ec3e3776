#!/usr/bin/env bash
# A study's throughput beside an xargs loop of Ventrix doing the same number
# of realisations: BUILDINGS buildings of 1 to 20 stories (a town), R
# realisations each. The loop runs Ventrix BUILDINGS x R times (one BIM
# file per building and realisation); wind_batch runs one study with
# --keep none. Both at N = 1 and N = JOBS workers; a markdown table of
# realisations per second.
#
#   scripts/bench_study.sh
#
# Environment: BUILDINGS (default 2000), R (default 10), JOBS (the larger N;
# default 8), VENTRIX (default: the release build in build/), PYTHON
# (default /usr/bin/python3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
buildings=${BUILDINGS:-2000}
realisations=${R:-10}
cores=${JOBS:-8}
python=${PYTHON:-/usr/bin/python3}
ventrix=${VENTRIX:-$root/build/event_generator/Ventrix}
[ -x "$ventrix" ] || { echo "bench_study.sh: build Ventrix first (scripts/build.sh build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$root/scripts/town.py" "$buildings" "$work/town.csv"
"$python" - "$work/town.csv" "$work/bims" "$realisations" <<'EOF'
import csv, json, pathlib, sys
out = pathlib.Path(sys.argv[2]); out.mkdir()
for row in csv.DictReader(open(sys.argv[1])):
    for r in range(int(sys.argv[3])):
        (out / f"{row['id']}-r{r}.json").write_text(json.dumps({
            "GeneralInformation": {"units": {"length": row["units"]}, "height": float(row["height"]),
                                   "width": float(row["width"]), "stories": int(row["stories"])},
            "Events": [{"type": "StochasticWindInput-KwonKareem2006",
                        "windSpeed": float(row["windSpeed"]), "exposureCategory": row["exposure"],
                        "dragCoefficient": float(row["dragCoefficient"]), "seed": r + 1}]}))
EOF
count=$((buildings * realisations))

. "$root/scripts/ventrix_loop.sh"
rate() { awk -v n="$count" -v t="$1" 'BEGIN { printf "%.0f", n / t }'; }

study() {
  rm -rf "$work/out"
  local start=$EPOCHREALTIME
  "$python" "$root/build/bin/wind_batch" run "$work/town.csv" --out "$work/out" -j "$1" \
    --study --realisations "$realisations" --keep none 2>/dev/null
  seconds "$start" "$EPOCHREALTIME"
}

echo "$buildings buildings of 1-20 stories x $realisations realisations ($count); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| N | xargs loop of Ventrix (realisations/s) | wind_batch --study --keep none (realisations/s) | study / loop |"
echo "|---:|---:|---:|---:|"
for n in 1 "$cores"; do
  loop=$(xargs_loop "$n")
  batch=$(study "$n")
  echo "| $n | $(rate "$loop") | $(rate "$batch") | $(awk -v a="$loop" -v b="$batch" 'BEGIN { printf "%.2f", a / b }') |"
done
