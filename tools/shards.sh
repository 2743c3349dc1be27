#!/usr/bin/env bash
# Runs a GoogleTest program as N shards side by side (GoogleTest's own GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX split the tests between them; together they run every test once), then
# prints each shard's output in turn. Fails when any shard fails.
#
#   tools/shards.sh N PROGRAM [ARGS...]
set -uo pipefail
n=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pids=()
for ((i = 0; i < n; i++)); do
  GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$i "$@" >"$dir/$i" 2>&1 &
  pids+=($!)
done
rc=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || rc=1
  ((n == 1)) || echo "shard $((i + 1)) of $n:"
  cat "$dir/$i"
done
exit $rc
