#!/usr/bin/env bash
# Configures and builds into a folder; further arguments go to cmake's
# configure step. At most $JOBS compile jobs run at once (default: the CPU
# count).
#
#   scripts/build.sh DIR [CMAKE_ARGUMENTS...]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: scripts/build.sh DIR [CMAKE_ARGUMENTS...]   (e.g. scripts/build.sh build -DWINDLOAD_BENCH=ON)" >&2
  exit 2
fi
source "$(dirname "$0")/jobs.sh"
jobs=$(parallel_jobs)
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
