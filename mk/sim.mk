# Computer-against-computer matches through the WebAssembly module. Included by the root
# Makefile; paths are relative to the repository root.
#
#   make sim                 play SIM_MATCHES matches (default 20) from SIM_SEED (default: random)
#   make bench-ai            tick timings of computer turns in WebAssembly

SIM_MATCHES ?= 20
SIM_SEED ?=

.PHONY: sim bench-ai

sim: wasm
	@node tools/sim/sim.mjs $(SIM_MATCHES) $(if $(SIM_SEED),--seed $(SIM_SEED))

bench-ai: wasm
	@node game/node/bench/ai_bench.mjs
