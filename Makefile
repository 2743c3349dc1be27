# Korvalle: `make run` plays, `make test` checks everything, `make bench` prints figures.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= 2
BUILD := build
export NODE_PATH := /usr/share/nodejs
# Build progress lines are noise in a test log; warnings and errors still show.
QUIET := | sed -E '/^\[ *[0-9]+%\] (Building|Linking|Built)|^(gmake|make)\[[0-9]+\]: /d' 
# Debian's ccache serves every C++ build once setup has installed it: CMake picks the launcher up
# from the environment when a build folder is first configured. CCACHE_DIR and CCACHE_BASEDIR
# from the environment win (a shared cache for several clones wants their common parent).
ifneq ($(shell command -v ccache),)
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
# Builds with debug information (sanitizers, fuzzers) would otherwise hash the folder they run in,
# so another clone of the tree could never use them; their debug information then names the
# folder of whichever clone compiled first.
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: all run test check test-loaded bench setup native wasm asan fuzz test-native test-asan test-node \
        test-node-quick test-fuzz test-assets bench-native bench-node sample-map clean

all: native wasm

setup:
	@tools/setup.sh

native: setup
	@cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Release >/dev/null
	@set -o pipefail; cmake --build $(BUILD)/native -j$(JOBS) $(QUIET)

# One set of objects, two loaders: build/engine-web for the page, build/engine-node for Node.
wasm: setup
	@[ -f $(BUILD)/wasm/CMakeCache.txt ] || emcmake cmake -S . -B $(BUILD)/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
	@set -o pipefail; cmake --build $(BUILD)/wasm -j$(JOBS) $(QUIET)
	@mkdir -p $(BUILD)/engine-node $(BUILD)/engine-web
	@# Copies keep their times, so the page is built again only when the module really changed.
	@cp -p $(BUILD)/wasm/node/korvalle_game.cjs $(BUILD)/wasm/node/korvalle_game.wasm $(BUILD)/engine-node/
	@cp -p game/node/index.mjs $(BUILD)/engine-node/index.mjs
	@cp -p $(BUILD)/wasm/web/korvalle_game.mjs $(BUILD)/wasm/web/korvalle_game.wasm $(BUILD)/engine-web/

asan: setup
	@CXX=clang++ cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALLE_SANITIZE=ON >/dev/null
	@set -o pipefail; cmake --build $(BUILD)/asan -j$(JOBS) --target core_tests $(QUIET)

fuzz: setup
	@CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Release -DKORVALLE_FUZZ=ON >/dev/null
	@set -o pipefail; cmake --build $(BUILD)/fuzz -j$(JOBS) $(QUIET)

# Every build, then every suite, one after the other; the end is a table of how long each took
# (tools/timed.sh), so a suite's row is its run alone and each build has a row of its own.
TEST_BUILDS := native asan fuzz wasm relay relay-fuzz web harness-site desktop desktop-fuzz
TEST_SUITES := test-native test-asan test-node test-fuzz test-assets test-web test-e2e test-render test-relay \
               test-desktop
test:
	@MAKE="$(MAKE)" tools/timed.sh "make test" $(TEST_BUILDS) $(TEST_SUITES)

# The loop for someone changing the code, a few minutes once built: the native unit tests, the
# page's unit tests and the engine's Node tests without the long ones (the soak, the recorded
# whole matches, the computer-only matches, the whole matches of three and four seats), which make
# test still runs with everything else.
NODE_TESTS_LONG := game/node/tests/soak.test.mjs game/node/tests/recorded.test.mjs game/node/tests/sim.test.mjs \
                   game/node/tests/seats.test.mjs
check:
	@MAKE="$(MAKE)" tools/timed.sh "make check" native wasm node_modules/.package-lock.json \
	  test-native test-web test-node-quick

# The browser and desktop suites with the machine kept busy (tools/loaded.sh): SUITES picks the
# targets, RUNS runs them that many times in a row, BUSY is the number of busy loops beside them.
SUITES ?= test-e2e test-render test-desktop
RUNS ?= 1
BUSY ?= 2
test-loaded:
	@MAKE="$(MAKE)" RUNS=$(RUNS) BUSY=$(BUSY) tools/loaded.sh $(SUITES)

test-native: native
	@tools/shards.sh $(JOBS) $(BUILD)/native/core_tests --gtest_brief=1

# The sanitized tests are slow (the computer's above all) and run on one core each: as four
# shards per core, JOBS at a time, so the slowest ones spread over the cores; every test still once.
test-asan: asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 SHARDS_PER_CORE=4 \
	  tools/shards.sh $(JOBS) $(BUILD)/asan/core_tests --gtest_brief=1

# Node runs one test file at a time on two cores unless told; the files share nothing, so two at once.
test-node: wasm
	@node --test --test-concurrency=2 --test-reporter=spec game/node/tests/ 2>&1 | tail -n 40; exit $${PIPESTATUS[0]}

test-node-quick: wasm
	@node --test --test-concurrency=2 --test-reporter=spec $(filter-out $(NODE_TESTS_LONG),$(wildcard game/node/tests/*.test.mjs)) 2>&1 \
	  | tail -n 40; exit $${PIPESTATUS[0]}

# Each target fuzzes for FUZZ_SECONDS on a core of its own, JOBS of them side by side.
FUZZ_SECONDS ?= 30
test-fuzz: fuzz
	@JOBS=$(JOBS) tools/fuzz.sh $(FUZZ_SECONDS) game/fuzz/corpus $(BUILD)/fuzz-corpus $(BUILD)/fuzz/fuzz_* \
	  -- -max_len=8192 -timeout=10 -rss_limit_mb=2048

test-assets:
	@if [ -f tools/assets/check.mjs ]; then node tools/assets/check.mjs; fi

bench: bench-native bench-node bench-ai bench-render bench-web bench-frames bench-relay bench-online bench-desktop bench-replay bench-desktop-frames

bench-native: native
	@$(BUILD)/native/core_bench --benchmark_min_time=0.2

bench-node: wasm
	@node $(BUILD)/wasm/bench/core_timing.cjs
	@node game/node/bench/bench.mjs
	@node game/node/bench/match_bench.mjs

sample-map: native
	@$(BUILD)/native/korvalle-map --seed 1234 --theme reef --style islands --rough 0.5 --caves 0.4 --platforms 0.4 \
	  -o $(BUILD)/sample-map.png
	@echo "A sample map is at $(BUILD)/sample-map.png"

# Builds everything, writes a sample map picture, then starts korvalle-server on
# http://127.0.0.1:8080 (the page for browsers and the online relay) and, where there is a
# display, the game's window beside it; closing the window stops the server too.
run: native wasm sample-map relay web
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	   $(MAKE) desktop-build || exit 1; \
	   $(BUILD)/relay/korvalle-server --static web/dist --port $(RELAY_PORT) $(DOWNLOAD_FLAGS) & server=$$!; \
	   trap 'kill $$server 2>/dev/null' EXIT INT TERM; \
	   echo "run: the page and the online relay are on http://127.0.0.1:$(RELAY_PORT); the window opens beside them"; \
	   $(BUILD)/desktop/korvalle; \
	 else echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so only the browser version is served"; \
	      $(MAKE) serve; fi

clean:
	rm -rf $(BUILD)

-include mk/*.mk
