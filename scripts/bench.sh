#!/usr/bin/env bash
# Times Ventrix end to end on buildings of 1, 10, 50, 100 and 200 stories
# (4 m per story, 30 m wide, 100 mph, drag 1.3) and prints a markdown table of
# the median wall time and peak resident memory over several runs.
#
#   scripts/bench.sh [PEER [PEER_ARGUMENTS...]]
#
# Given a peer program (any program that takes --filenameBIM and
# --filenameEVENT like Ventrix; a .py file runs under $PYTHON), both run on
# the same BIM files, one after the other in every round, and the table adds
# the peer's figures and the ratios Ventrix / peer. Every program runs on one
# thread (OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1). A numpy program needs
# python3-numpy, python3-scipy and libopenblas0-pthread.
#
# Environment: RUNS (timed runs per case, default 5; one untimed run comes
# first), SIZES (default "1 10 50 100 200"), VENTRIX (the program to time;
# default: built as a release build in build-bench), PYTHON (default
# /usr/bin/python3), JOBS (caps the compile jobs of that build; default: the
# CPU count).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
sizes=${SIZES:-"1 10 50 100 200"}
python=${PYTHON:-/usr/bin/python3}

if [ ! -x /usr/bin/time ]; then
  echo "bench.sh: /usr/bin/time is missing (Debian package time; scripts/install-deps.sh installs it)" >&2
  exit 1
fi

ventrix=${VENTRIX:-}
if [ -z "$ventrix" ]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
  source "$root/scripts/jobs.sh"
  jobs=$(parallel_jobs)
  cmake --build "$root/build-bench" --target Ventrix -j "$jobs" >/dev/null
  ventrix=$root/build-bench/event_generator/Ventrix
fi

peer=()
if [ $# -gt 0 ]; then
  case $1 in
    *.py) peer=("$python" "$@") ;;
    *) peer=("$@") ;;
  esac
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

write_bim() {
  local stories=$1
  cat >"$work/bim$stories.json" <<EOF
{"GeneralInformation": {"units": {"length": "m"}, "height": $((4 * stories)), "width": 30, "stories": $stories},
 "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": 100,
             "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}]}
EOF
}

# Jiffies of all CPUs so far: stolen by the hypervisor, and busy (stolen
# included), so that a noisy case can be told from a slow one.
cpu_jiffies() {
  awk '/^cpu / { busy = 0; for (i = 2; i <= 11; i++) busy += $i; print $9, busy - $5 - $6 }' /proc/stat
}

# One run: appends "wall_seconds peak_kib" to the file $1; the rest is the
# command, to which the BIM and EVENT paths of $stories are added.
timed_run() {
  local out=$1 event=$2
  shift 2
  local log=$work/time.log
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -v "$@" --filenameBIM "$work/bim$stories.json" --filenameEVENT "$event" \
    >/dev/null 2>"$log"; then
    echo "bench.sh: run failed: $* (stories $stories)" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  local kib
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  awk -v s="$start" -v e="$end" -v k="$kib" 'BEGIN { printf "%.4f %d\n", e - s, k }' >>"$out"
}

# median of column $2 of file $1
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if [ ${#peer[@]} -gt 0 ]; then
  echo "| stories | Ventrix wall (s) | peer wall (s) | wall ratio | Ventrix peak RSS (MiB) | peer peak RSS (MiB) | RSS ratio | EVENT bytes (Ventrix) | host steal (%) |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
else
  echo "| stories | wall median (s) | wall min - max (s) | peak RSS (MiB) | EVENT bytes | host steal (%) |"
  echo "|---:|---:|---:|---:|---:|---:|"
fi

for stories in $sizes; do
  write_bim "$stories"
  : >"$work/ventrix.txt"
  : >"$work/peer.txt"
  "$ventrix" --filenameBIM "$work/bim$stories.json" --filenameEVENT "$work/first.json" 2>/dev/null
  if [ ${#peer[@]} -gt 0 ]; then
    "${peer[@]}" --filenameBIM "$work/bim$stories.json" --filenameEVENT "$work/peer.json" \
      >/dev/null 2>&1
  fi
  read -r steal0 busy0 < <(cpu_jiffies)
  for ((r = 0; r < runs; r++)); do
    timed_run "$work/ventrix.txt" "$work/event.json" "$ventrix"
    # The output is the same on every run.
    cmp -s "$work/first.json" "$work/event.json" || {
      echo "bench.sh: Ventrix wrote different bytes on two runs (stories $stories)" >&2
      exit 1
    }
    if [ ${#peer[@]} -gt 0 ]; then
      timed_run "$work/peer.txt" "$work/peer.json" "${peer[@]}"
    fi
  done
  read -r steal1 busy1 < <(cpu_jiffies)
  steal=$(awk -v s=$((steal1 - steal0)) -v t=$((busy1 - busy0)) \
    'BEGIN { printf "%.1f", (t > 0 ? 100 * s / t : 0) }')
  bytes=$(stat -c %s "$work/first.json")
  wall=$(median "$work/ventrix.txt" 1)
  rss=$(median "$work/ventrix.txt" 2)
  if [ ${#peer[@]} -gt 0 ]; then
    peer_wall=$(median "$work/peer.txt" 1)
    peer_rss=$(median "$work/peer.txt" 2)
    echo "| $stories | $wall | $peer_wall | $(ratio "$wall" "$peer_wall") | $(mib "$rss") | $(mib "$peer_rss") | $(ratio "$rss" "$peer_rss") | $bytes | $steal |"
  else
    range=$(sort -g "$work/ventrix.txt" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo " - " hi }')
    echo "| $stories | $wall | $range | $(mib "$rss") | $bytes | $steal |"
  fi
done
