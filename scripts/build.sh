#!/usr/bin/env bash
# Configures and builds into the folder given as the first argument; further
# arguments go to cmake's configure step.
set -euo pipefail
dir=$1; shift
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
