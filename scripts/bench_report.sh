#!/usr/bin/env bash
# Times wind_report end to end, with and without figures, on buildings of 10,
# 120 and 200 stories (4 m per story, 30 m wide, 100 mph, drag 1.3), and
# `wind_report --help`; prints a markdown table of the median wall time and
# the peak resident memory over several runs. The targets: --no-figures
# --check --realisations 0 (the batch's check) within 0.5 s at 10 stories and
# 2 s at 200, --help within 0.3 s.
#
#   scripts/bench_report.sh
#
# Environment: RUNS (timed runs per case, default 5; one untimed run comes
# first), SIZES (default "10 120 200"), VENTRIX (default: built in
# build-bench), PYTHON (default: the first python3 on PATH that imports numpy
# and matplotlib).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
sizes=${SIZES:-"10 120 200"}

python=${PYTHON:-}
if [ -z "$python" ]; then
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    if [ -x "$dir/python3" ] && "$dir/python3" -c "import numpy, matplotlib" 2>/dev/null; then
      python=$dir/python3
      break
    fi
  done
fi
if [ -z "$python" ]; then
  echo "bench_report.sh: no python3 on PATH imports numpy and matplotlib (scripts/install-deps.sh)" >&2
  exit 1
fi

ventrix=${VENTRIX:-}
if [ -z "$ventrix" ]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build-bench" --target Ventrix -j4 >/dev/null
  ventrix=$root/build-bench/event_generator/Ventrix
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
report=("$python" "$root/python/windload/report/__main__.py")

# median_of CMD...: runs CMD once untimed and $runs times timed; prints
# "median_seconds peak_MiB".
median_of() {
  "$@" >/dev/null 2>&1 || true
  local i
  : >"$work/times"
  for i in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -a -o "$work/times" "$@" >/dev/null 2>&1 || true
  done
  "$python" - "$work/times" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
print(f"{statistics.median(float(r[0]) for r in rows):.2f} "
      f"{max(int(r[1]) for r in rows) / 1024:.0f}")
PY
}

echo "| case | median wall time (s) | peak RSS (MiB) |"
echo "|---|---:|---:|"
read -r seconds mib < <(median_of "${report[@]}" --help)
echo "| --help | $seconds | $mib |"
for stories in $sizes; do
  cat >"$work/bim$stories.json" <<JSON
{"GeneralInformation": {"units": {"length": "m"}, "height": $((4 * stories)), "width": 30, "stories": $stories},
 "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": 100,
             "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}]}
JSON
  "$ventrix" --filenameBIM "$work/bim$stories.json" --filenameEVENT "$work/event$stories.json" 2>/dev/null
  files=(--filenameBIM "$work/bim$stories.json" --filenameEVENT "$work/event$stories.json")
  read -r seconds mib < <(median_of "${report[@]}" "${files[@]}" --output "$work/plain$stories" --no-figures --check --realisations 0)
  echo "| $stories stories, --no-figures --check --realisations 0 | $seconds | $mib |"
  read -r seconds mib < <(median_of "${report[@]}" "${files[@]}" --output "$work/peak$stories" --no-figures --check)
  echo "| $stories stories, --no-figures --check (the model's peak from 100 realisations) | $seconds | $mib |"
  read -r seconds mib < <(median_of "${report[@]}" "${files[@]}" --output "$work/figures$stories" --check)
  echo "| $stories stories, with figures | $seconds | $mib |"
done
