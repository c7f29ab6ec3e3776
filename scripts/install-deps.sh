#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the report tool and the
# Python module need, skipping those already installed. Uses sudo when not run
# as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libjansson-dev libgtest-dev libbenchmark-dev
  clang libclang-rt-dev clang-format valgrind time
  python3 python3-numpy python3-scipy python3-matplotlib python3-pytest
  python3-pip python3-venv python3-setuptools hyperfine
  python3-dev pybind11-dev python3-pybind11
  python3-tqdm python3-h5py librandom123-dev slurm-wlm munge
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
