#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each of them for
# SECONDS (default 60), side by side. Seeds come from the programs' test
# fixtures; what the fuzzer learns is kept in build-fuzz/corpus/<target> for
# the next run, and any input that breaks a rule lands in
# build-fuzz/artifacts/<target>/. Exits non-zero when a target found one.
#
#   scripts/fuzz.sh SECONDS [TARGET...]
#     TARGET: quillon_fuzz, ventrix_fuzz, real_text_fuzz (all by default)
#
# FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer's -fork).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(quillon_fuzz ventrix_fuzz real_text_fuzz)
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DWINDLOAD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
source scripts/jobs.sh
jobs=$(parallel_jobs)
cmake --build "$build" --target "${targets[@]}" -j "$((jobs < 8 ? jobs : 8))" >/dev/null

# Quillon reads two files from one input: the EVENT text, a separator line,
# the SAM text.
seed_quillon() {
  local out=$1 case
  for case in tests/cases/quillon/*/; do
    [ -f "$case/input/event.json" ] || continue
    { cat "$case/input/event.json"; printf '\n@SAM\n'; cat "$case/input/sam.json" 2>/dev/null || true; } \
      > "$out/$(basename "$case")"
  done
}

# Ventrix reads one BIM file: every file that a case folder passes as
# --filenameBIM, looked up in the case's input/ folder or beside its args
# (@EXAMPLES@ stands for examples/; paths outside the case are skipped).
seed_ventrix() {
  local out=$1 case path file
  for case in tests/cases/ventrix/*/; do
    [ -f "$case/args" ] || continue
    while IFS= read -r path; do
      case "$path" in
        @EXAMPLES@/*) file=examples/${path#@EXAMPLES@/} ;;
        /*) continue ;;
        *) file=$case/input/$path; [ -e "$file" ] || file=$case/$path ;;
      esac
      # Folders, devices and links to nowhere are not BIM texts.
      if [ -f "$file" ]; then
        cp -L "$file" "$out/$(basename "$case")_$(basename -- "$path")"
      fi
    done < <(awk 'previous == "--filenameBIM" { print } { previous = $0 }' "$case/args")
  done
}

# The reals' text reads doubles, eight bytes each: the roundings and
# notations that are easiest to get wrong, and forces of a wind-like size.
seed_real_text() {
  local out=$1
  python3 - "$out" <<'PYTHON'
import math, random, struct, sys
out = sys.argv[1]
notable = [0.0, -0.0, 0.1, 2.0, 1e-5, 1e-4, 1e16, 1e17, 1e-14, 1e22, 1e23, 5e-324,
           2.2250738585072014e-308, 1.7976931348623157e308, 1000000000000000.25,
           2.0 ** 53, 123456789012345678.0]
with open(out + "/notable", "wb") as f:
    for value in notable:
        f.write(struct.pack("<d", value))
        f.write(struct.pack("<d", math.nextafter(value, math.inf)))
random.seed(1)
forces = [random.gauss(0.0, 20000.0) / 4448.22 for _ in range(512)]
with open(out + "/forces", "wb") as f:
    f.write(b"".join(struct.pack("<d", value) for value in forces))
PYTHON
}

# On tmpfs the programs' fsync costs nothing, which keeps runs fast.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}

workers=()
[ "${FUZZ_WORKERS:-1}" -gt 1 ] && workers=(-fork="$FUZZ_WORKERS")

pids=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  seeds=$build/seeds/$target corpus=$build/corpus/$target artifacts=$build/artifacts/$target
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$artifacts"
  "seed_$name" "$seeds"
  # A change of the case folders' layout must not leave a target unseeded.
  if [ -z "$(ls -A "$seeds")" ]; then
    echo "fuzz.sh: no seeds for $target from its case folders: has their layout changed?" >&2
    exit 1
  fi
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  TMPDIR=$scratch "$build/fuzz/$target" "$corpus" "$seeds" \
    "${dict[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" "${workers[@]}" \
    > "$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^#[0-9]+' "$build/$target.log" | tail -1)
    echo "$target: no finding in ${seconds}s: $summary"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$target: FOUND AN INPUT THAT BREAKS A RULE (log: $build/$target.log)"
    grep -E 'ERROR|RULE BROKEN|SUMMARY|Test unit written' "$build/$target.log" | head -20
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
