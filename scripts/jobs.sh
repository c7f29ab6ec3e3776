# Sourced by the scripts: parallel_jobs prints how many jobs a build or a
# test run may start, the machine's CPU count capped by $JOBS when it is set
# (JOBS=4 on a shared machine).
parallel_jobs() {
  local jobs
  jobs=$(nproc)
  if [ -n "${JOBS:-}" ]; then
    if ! [[ $JOBS =~ ^[1-9][0-9]*$ ]]; then
      echo "JOBS must be a positive whole number, not '$JOBS'" >&2
      return 1
    fi
    [ "$JOBS" -lt "$jobs" ] && jobs=$JOBS
  fi
  echo "$jobs"
}
