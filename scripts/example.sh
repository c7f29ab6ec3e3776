#!/usr/bin/env bash
# Installs what is missing, builds, and runs both programs on the bundled
# example building: Ventrix writes out/EVENT.json, Quillon out/EDP.json, and
# the validation report goes to out/report/.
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
build/bin/wind_report --filenameBIM examples/BIM.json --filenameEVENT out/EVENT.json \
  --output out/report --check
echo "EVENT file: $(pwd)/out/EVENT.json"
echo "EDP file:   $(pwd)/out/EDP.json"
echo "Report:     $(pwd)/out/report/summary.md"
