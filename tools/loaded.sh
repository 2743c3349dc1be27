#!/usr/bin/env bash
# Runs make targets (the browser and desktop suites by default) with the machine kept busy:
# BUSY loops (default 2) spin at normal priority beside them, as a build would, and stop when
# the run ends however it ends. RUNS (default 1) runs the whole list that many times in a row,
# stopping at the first failure. Each run ends with a table of durations and load averages.
# Whatever the suites still have to build is built under the load too (and timed with them).
#
#   tools/loaded.sh                                 test-e2e test-render test-desktop, once
#   RUNS=3 tools/loaded.sh test-e2e                 one suite, three times in a row
#   make test-loaded SUITES="test-e2e" RUNS=3       the same through make
set -uo pipefail
cd "$(dirname "$0")/.."
busy=${BUSY:-2}
runs=${RUNS:-1}
(($#)) || set -- test-e2e test-render test-desktop

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < busy; i++)); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
echo "loaded: ${#loops[@]} busy loops (pids ${loops[*]}) beside: $*; load average now $(cut -d' ' -f1-3 /proc/loadavg)"

rc=0
for ((run = 1; run <= runs; run++)); do
  tools/timed.sh "loaded run $run of $runs" "$@"
  rc=$?
  ((rc == 0)) || break
done
stop_loops
echo "loaded: busy loops stopped; load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
