#!/usr/bin/env bash
# Runs make targets one after the other, as make would (the run stops at the first that fails),
# and ends with a table of how long each took, how many of the machine's cores were busy on
# average meanwhile (whoever kept them busy) and the load average, so a slow suite or build
# shows, so does one that mostly waits, and so does a busy machine.
#
#   tools/timed.sh TITLE TARGET...      (make test and make test-loaded call it)
set -uo pipefail
cd "$(dirname "$0")/.."
title=$1
shift
make=${MAKE:-make}

now() { date +%s%N; }
seconds() { printf '%d.%d' $(($1 / 1000000000)) $(($1 / 100000000 % 10)); }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Clock ticks the machine's cores have spent working since boot (all but idle and I/O wait).
busy() {
  local _ user nice system idle iowait irq softirq steal
  read -r _ user nice system idle iowait irq softirq steal _ </proc/stat
  echo $((user + nice + system + irq + softirq + steal))
}
hz=$(getconf CLK_TCK)
# How many cores were busy on average since the given tick count and time: busy core-seconds
# over wall seconds, to two places.
cores_since() {
  local hundredths=$(( ($(busy) - $1) * 100 * 1000000000 / hz / ($(now) - $2 + 1) ))
  printf '%d.%02d' $((hundredths / 100)) $((hundredths % 100))
}

names=()
times=()
cores=()
loads=()
rc=0
first=$(now)
first_ticks=$(busy)
for target in "$@"; do
  start=$(now)
  ticks=$(busy)
  "$make" --no-print-directory "$target"
  rc=$?
  names+=("$target")
  took=$(($(now) - start))
  times+=($took)
  cores+=("$(cores_since "$ticks" "$start")")
  loads+=("$(load)")
  ((rc == 0)) || break
done

echo
if ((rc == 0)); then echo "$title: every target passed"; else echo "$title: stopped at ${names[-1]} (exit $rc)"; fi
printf '  %-16s %9s %12s   %s\n' target seconds 'cores busy' 'load average (1, 5, 15 min) at its end'
for i in "${!names[@]}"; do
  printf '  %-16s %9s %12s   %s\n' "${names[$i]}" "$(seconds "${times[$i]}")" "${cores[$i]}" "${loads[$i]}"
done
printf '  %-16s %9s %12s   on %s cores\n' total "$(seconds $(($(now) - first)))" "$(cores_since "$first_ticks" "$first")" \
  "$(nproc)"
exit $rc
