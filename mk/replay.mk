# Replays: figures only (see game/node/bench/replay_bench.mjs and web/e2e/replay-bench.mjs).
#
#   make bench-replay  tick with and without recording, size of a 10-minute four-team replay
#                      (texts whole and packed), playback at x1 and x4 at 1920x1080 in Chromium
#                      with where a frame's time goes

.PHONY: bench-replay

bench-replay: web relay
	@node game/node/bench/replay_bench.mjs
	@node web/e2e/replay-bench.mjs
