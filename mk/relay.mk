# korvalle-server (relay/): the room relay on /live (2 to 4 players and their watchers) that also serves the built page.
# Its own CMake project; included by the root Makefile, paths relative to the repository root.
#
#   make relay          build build/relay/korvalle-server and its tests (make bench-relay adds the load
#                       generator, a second Beast build the tests never use)
#   make serve-relay    build the page and serve it with korvalle-server on http://127.0.0.1:8080, with
#                       the packages of build/package under /download/ once `make package` made them
#   make test-relay     unit tests (plain and sanitized), fuzzing, loopback integration, TLS, HAProxy
#   make bench-relay    wire bytes of a recorded 6-against-6 match, deflate memory, memory per room with
#                       32 watchers, 1,000-room load, the time to answer /rooms with 1,000 open rooms
#   make bench-online   a watcher's catch-up at minute 2, 5 and 10 of a 6-against-6 match, resume time
#                       after a relay restart, bytes per player per second in a four-seat match, server
#                       CPU per relayed text in rooms of four seats and 32 watchers

RELAY_BUILD := $(BUILD)/relay
RELAY_FUZZ_BUILD := $(BUILD)/relay-fuzz
RELAY_FUZZ_SECONDS ?= 10
RELAY_PORT ?= 8080
# The desktop packages `make package` made, offered under /download/ when there are any.
PACKAGE_DIR := $(BUILD)/package
DOWNLOAD_FLAGS = $(if $(wildcard $(PACKAGE_DIR)),--downloads $(PACKAGE_DIR))

.PHONY: relay relay-load relay-fuzz serve-relay test-relay bench-relay bench-online

relay: setup
	@[ -f $(RELAY_BUILD)/CMakeCache.txt ] || cmake -S relay -B $(RELAY_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@set -o pipefail; cmake --build $(RELAY_BUILD) -j$(JOBS) --target korvalle-server relay_tests $(QUIET)

relay-load: relay
	@set -o pipefail; cmake --build $(RELAY_BUILD) -j$(JOBS) --target relay_load $(QUIET)

relay-fuzz: setup
	@[ -f $(RELAY_FUZZ_BUILD)/CMakeCache.txt ] || CXX=clang++ cmake -S relay -B $(RELAY_FUZZ_BUILD) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELAY_FUZZ=ON >/dev/null
	@set -o pipefail; cmake --build $(RELAY_FUZZ_BUILD) -j$(JOBS) $(QUIET)

serve-relay: relay web
	@$(RELAY_BUILD)/korvalle-server --static web/dist --port $(RELAY_PORT) $(DOWNLOAD_FLAGS)

test-relay: relay relay-fuzz wasm node_modules/.package-lock.json
	@$(RELAY_BUILD)/relay_tests --gtest_brief=1
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(RELAY_FUZZ_BUILD)/relay_tests --gtest_brief=1
	@# The fuzz targets two at a time, a core each; any one's failure fails the suite.
	@JOBS=2 tools/fuzz.sh $(RELAY_FUZZ_SECONDS) relay/fuzz/corpus $(BUILD)/relay-fuzz-corpus \
	  $(RELAY_FUZZ_BUILD)/fuzz_message $(RELAY_FUZZ_BUILD)/fuzz_path $(RELAY_FUZZ_BUILD)/fuzz_proxy \
	  $(RELAY_FUZZ_BUILD)/fuzz_http \
	  -- -max_len=4096 -timeout=10 -rss_limit_mb=1024
	@node --test --test-concurrency=1 --test-reporter=spec relay/tests/*.test.mjs 2>&1 | tail -n 80; exit $${PIPESTATUS[0]}
	@echo "the loopback tests again, against the server built with AddressSanitizer and UBSan:"
	@KORVALLE_SERVER=$(RELAY_FUZZ_BUILD)/korvalle-server ASAN_OPTIONS=quarantine_size_mb=16:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  node --test --test-concurrency=1 --test-reporter=dot relay/tests/live.test.mjs relay/tests/seats.test.mjs \
	    relay/tests/http.test.mjs relay/tests/proxy.test.mjs relay/tests/stamps.test.mjs relay/tests/chat.test.mjs \
	    relay/tests/open_rooms.test.mjs

bench-relay: relay-load wasm node_modules/.package-lock.json
	@node relay/bench/bench.mjs
	@node relay/bench/rooms_list_bench.mjs

bench-online: relay wasm node_modules/.package-lock.json
	@node relay/bench/catchup_bench.mjs
	@echo
	@node relay/bench/resume_bench.mjs
	@echo
	@node relay/bench/four_seat_wire.mjs
	@echo
	@node relay/bench/cpu_per_message.mjs
