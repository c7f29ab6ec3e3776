# Sourced by the benchmarks that set a loop of Ventrix beside wind_batch:
# seconds START END, and xargs_loop N, which runs $ventrix on every BIM file
# of $work/bims with N at a time, the EVENT files into $work/events, and
# prints its seconds.

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }

xargs_loop() {
  rm -rf "$work/events" && mkdir "$work/events"
  local start=$EPOCHREALTIME
  (cd "$work/bims" && ls | sed 's/\.json$//' |
    xargs -P "$1" -I{} "$ventrix" --filenameBIM {}.json --filenameEVENT "$work/events/{}.json" 2>/dev/null)
  seconds "$start" "$EPOCHREALTIME"
}
