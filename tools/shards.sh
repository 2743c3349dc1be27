#!/usr/bin/env bash
# Runs a GoogleTest program on N cores: its tests are split into K N shards (GoogleTest's own
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX deal them out in turn; together the shards run every
# test once), N running at a time, the next starting as soon as one ends. With K above 1 a few
# slow tests that happen to share a shard do not leave a core idle, at the cost of K times the
# program's start-up and suite set-up: worth it where single tests are slow (the sanitized run),
# not where start-up is most of a shard.
#
#   [SHARDS_PER_CORE=K] tools/shards.sh N PROGRAM [ARGS...]      (K defaults to 1)
set -uo pipefail
n=$1
shift
program=("$@")
per_core=${SHARDS_PER_CORE:-1}
shards=$((n > 1 ? per_core * n : 1))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/jobs.bash"
jobs_max=$n
shard() { GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 "${program[@]}" >"$dir/$1" 2>&1; }
for ((i = 0; i < shards; i++)); do
  jobs_start shard "$i"
done
jobs_wait
for ((i = 0; i < shards; i++)); do
  ((shards == 1)) || echo "shard $((i + 1)) of $shards:"
  cat "$dir/$i"
done
exit $jobs_rc
