# Sourced by the tools/ scripts that run commands side by side: at most jobs_max at a time (set
# it before the first jobs_start), the next starting as soon as one ends. jobs_rc becomes 1 once
# any of them has failed; jobs_wait waits for all that are still running.
jobs_max=1 jobs_running=0 jobs_rc=0

jobs_reap_one() {
  wait -n || jobs_rc=1
  jobs_running=$((jobs_running - 1))
}

# Runs "$@" in the background once fewer than jobs_max are running.
jobs_start() {
  ((jobs_running < jobs_max)) || jobs_reap_one
  "$@" &
  jobs_running=$((jobs_running + 1))
}

jobs_wait() {
  while ((jobs_running > 0)); do jobs_reap_one; done
}
