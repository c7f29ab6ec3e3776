#!/usr/bin/env bash
# Checks C and C++ sources against the root .clang-format with clang-format
# --dry-run -Werror, and names every file that is off.
#
#   scripts/check-format.sh [FILE...]
#
# Without FILE arguments it checks the files that differ from the branch's
# upstream (commits not yet there, uncommitted edits and new untracked files).
# When the branch has no upstream, or nothing differs from it, as in a fresh
# clone on CI, it checks every C/C++ file that git tracks or would track.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format.sh: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

sources=('*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  if upstream=$(git rev-parse --verify --quiet '@{upstream}' 2>/dev/null); then
    base=$(git merge-base HEAD "$upstream")
    mapfile -t files < <({
      git diff --name-only --diff-filter=d "$base" -- "${sources[@]}"
      git ls-files --others --exclude-standard -- "${sources[@]}"
    } | sort -u)
  fi
  if [ ${#files[@]} -eq 0 ]; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${sources[@]}")
  fi
fi
[ ${#files[@]} -eq 0 ] && exit 0

off=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "$file" 2>/dev/null || off+=("$file")
done
if [ ${#off[@]} -gt 0 ]; then
  echo "check-format.sh: not formatted as .clang-format says (fix: clang-format -i FILE):" >&2
  printf '  %s\n' "${off[@]}" >&2
  clang-format --dry-run "${off[0]}" 2>&1 | head -20 >&2
  exit 1
fi
echo "check-format.sh: formatted as .clang-format says (${#files[@]} C/C++ files checked)"
