#!/usr/bin/env bash
# Installs what is missing, builds, and runs both programs on the bundled
# example building: Ventrix writes out/EVENT.json, Quillon out/EDP.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

mkdir -p out
build/event_generator/Ventrix --filenameBIM examples/BIM.json --filenameEVENT out/EVENT.json
build/edp_generator/Quillon --filenameBIM examples/BIM.json --filenameEVENT out/EVENT.json \
  --filenameSAM examples/SAM.json --filenameEDP out/EDP.json --getRV
# Quillon ends its list of load dofs on standard error without a line end.
echo >&2
echo "EVENT file: $(pwd)/out/EVENT.json"
echo "EDP file:   $(pwd)/out/EDP.json"
