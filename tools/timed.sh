#!/usr/bin/env bash
# Runs make targets one after the other, as make would (the run stops at the first that fails),
# and ends with a table of how long each took and the machine's load average, so a slow suite
# or build shows, and so does a busy machine.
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

names=()
times=()
loads=()
rc=0
first=$(now)
for target in "$@"; do
  start=$(now)
  "$make" --no-print-directory "$target"
  rc=$?
  names+=("$target")
  times+=($(($(now) - start)))
  loads+=("$(load)")
  ((rc == 0)) || break
done

echo
if ((rc == 0)); then echo "$title: every target passed"; else echo "$title: stopped at ${names[-1]} (exit $rc)"; fi
printf '  %-16s %9s   %s\n' target seconds 'load average (1, 5, 15 min) at its end'
for i in "${!names[@]}"; do
  printf '  %-16s %9s   %s\n' "${names[$i]}" "$(seconds "${times[$i]}")" "${loads[$i]}"
done
printf '  %-16s %9s   on %s cores\n' total "$(seconds $(($(now) - first)))" "$(nproc)"
exit $rc
