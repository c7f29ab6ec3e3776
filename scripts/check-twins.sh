#!/usr/bin/env bash
# Ventrix and Quillon share no code, yet both write their output file under
# one contract (docs/output-files.md). Each keeps its own copy of the
# writer, and the two copies are twins: the files below are the same under
# event_generator/ and edp_generator/ except for the names in NAMES, each
# program's own way of running out of storage. Any other difference fails,
# so a change made on one side is made on the other.
#
#   scripts/check-twins.sh [FIRST_FOLDER SECOND_FOLDER]
#   scripts/check-twins.sh --sync
#
# The folders default to event_generator and edp_generator. --sync writes
# edp_generator's twins from event_generator's with the names swapped: make
# a change on the Ventrix side, then carry it over with --sync.
set -euo pipefail
cd "$(dirname "$0")/.."

sync=false
if [ "${1:-}" = --sync ]; then
  sync=true
  shift
fi
first=${1:-event_generator}
second=${2:-edp_generator}
files=(output_path.h output_path.cpp output_temporary.h output_temporary.cpp output_file.h
       output_file.cpp)
# "FIRST SECOND": a name of the first folder and the one that stands for it in
# the second.
NAMES=(
  "rt_alloc.h failure.h"
  "rt_outOfMemory exitOutOfMemory"
  "rt_malloc allocateOrExit"
)

# The second side's names turned into the first's (renames), and the
# first's into the second's (sync), whole words only.
renames=()
sync_names=()
for pair in "${NAMES[@]}"; do
  read -r name twin <<<"$pair"
  renames+=(-e "s/\\<${twin//./\\.}\\>/$name/g")
  sync_names+=(-e "s/\\<${name//./\\.}\\>/$twin/g")
done

if $sync; then
  for file in "${files[@]}"; do
    sed "${sync_names[@]}" "$first/$file" >"$second/$file"
  done
fi

drifted=()
for file in "${files[@]}"; do
  for side in "$first" "$second"; do
    if [ ! -f "$side/$file" ]; then
      echo "check-twins.sh: $side/$file is missing" >&2
      exit 1
    fi
  done
  if ! sed "${renames[@]}" "$second/$file" | diff -u --label "$first/$file" \
      --label "$second/$file (names as in $first)" "$first/$file" - >&2; then
    drifted+=("$file")
  fi
done
if [ ${#drifted[@]} -gt 0 ]; then
  echo "check-twins.sh: the writers drifted apart in ${drifted[*]}; make the change on both sides" >&2
  exit 1
fi
echo "check-twins.sh: the writers in $first and $second are twins (${#files[@]} files)"
