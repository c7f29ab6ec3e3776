#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the C/C++ sources and
# that the two programs' output writers are still twins, builds the normal
# and the sanitizer build, runs every test in both, and then each fuzz
# target for a short while. At most $JOBS compile jobs and tests run at once
# (default: the CPU count).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(parallel_jobs)
bash scripts/install-deps.sh

bash scripts/check-format.sh
bash scripts/check-twins.sh

# The benchmarks are built too, so that they keep compiling.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DWINDLOAD_BENCH=ON
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINDLOAD_SANITIZE=ON
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

# A short run of each fuzz target (clang, coverage and sanitizers), seeded
# from the case fixtures.
bash scripts/fuzz.sh 15
