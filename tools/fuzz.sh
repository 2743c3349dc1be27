#!/usr/bin/env bash
# Fuzzes libFuzzer targets for a fixed time each, JOBS of them side by side (a core each). Every
# target works on a corpus of its own that grows from run to run, beside the seeds kept in the
# repository. A target that fails (a crash, a leak, a time-out, too much memory) prints the end of
# its log, and the run fails once every target has ended.
#
#   tools/fuzz.sh SECONDS SEEDS WORK TARGET... [-- LIBFUZZER_OPTION...]
#
#   SEEDS  folder of seed corpora, one per target, named as the target (SEEDS/fuzz_x)
#   WORK   where each target keeps its growing corpus (WORK/fuzz_x/) and its log (WORK/fuzz_x.log)
#   JOBS   how many targets run at once (default: the number of cores)
set -uo pipefail
if (($# < 4)); then
  echo "usage: $0 SECONDS SEEDS WORK TARGET... [-- LIBFUZZER_OPTION...]" >&2
  exit 2
fi
seconds=$1 seeds=$2 work=$3
shift 3
targets=()
while (($#)) && [[ $1 != -- ]]; do
  targets+=("$1")
  shift
done
(($#)) && shift
options=("$@")
source "$(dirname "$0")/jobs.bash"
jobs_max=${JOBS:-$(nproc)}

fuzz() {
  local target=$1 name
  name=$(basename "$target")
  local corpus=$work/$name log=$work/$name.log
  echo "fuzzing $name for $seconds s"
  mkdir -p "$corpus"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "${options[@]}" \
    "$corpus" "$seeds/$name" 2>"$log"; then
    echo "$name failed:"
    tail -n 60 "$log"
    return 1
  fi
  echo "fuzzed $name for $seconds s: $(grep -ho 'Done [0-9]* runs' "$log")"
}

for target in "${targets[@]}"; do
  jobs_start fuzz "$target"
done
jobs_wait
exit $jobs_rc
