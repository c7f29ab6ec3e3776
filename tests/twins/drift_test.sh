#!/usr/bin/env bash
# Guards against a twins check that passes whatever the files hold: on
# copies of the two writers it must pass as they are, and fail, naming the
# file, once one side differs by a line or lacks a file; --sync must undo a
# drift with each side's names in place.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-twins.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$(dirname "$0")/../.."

fresh_copies() {
  rm -rf "$scratch/first" "$scratch/second"
  cp -r event_generator "$scratch/first"
  cp -r edp_generator "$scratch/second"
}

fresh_copies
bash "$check" "$scratch/first" "$scratch/second" >/dev/null

# "FILE EDIT": a sed edit of the second side's FILE that the check must see.
drifts=(
  "output_temporary.cpp s/^const int kCleanedSignals.*/const int kCleanedSignals[] = {SIGTERM};/"
  "output_file.h s/^int writeOutputBytes/int writeOutputText/"
)
for drift in "${drifts[@]}"; do
  read -r file edit <<<"$drift"
  fresh_copies
  sed -i "$edit" "$scratch/second/$file"
  if cmp -s "$scratch/first/$file" "$scratch/second/$file"; then
    echo "drift_test.sh: the edit '$edit' changed nothing in $file" >&2
    exit 1
  fi
  if message=$(bash "$check" "$scratch/first" "$scratch/second" 2>&1); then
    echo "drift_test.sh: a drift in $file ($edit) passed the check" >&2
    exit 1
  fi
  grep -q "drifted apart in $file" <<<"$message"
  # Carried over from the first side, the second is its twin again and
  # keeps its own names.
  bash "$check" --sync "$scratch/first" "$scratch/second" >/dev/null
  cmp -s "edp_generator/$file" "$scratch/second/$file"
done

fresh_copies
rm "$scratch/second/output_path.h"
if bash "$check" "$scratch/first" "$scratch/second" 2>/dev/null; then
  echo "drift_test.sh: a missing twin passed the check" >&2
  exit 1
fi
echo "drift_test.sh: the twins check fails on each drift"
