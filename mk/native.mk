# The desktop program: native/ built against web/dist into build/desktop.
# Included by the root Makefile; paths are relative to the repository root.
#
#   make desktop        build the page, then build/desktop/korvalle with the page linked in
#   make run-desktop    build, then open the game's window
#   make test-desktop   asset-server table, its fuzz target, the program under Xvfb, saving
#                       downloads into the download folder
#   make package        build/package/: the game's .deb and korvalle-linux-x86_64.tar.gz (its README
#                       checked against what the program loads), and korvalle-server's .deb
#   make bench-desktop  start-up time, program size, memory in a battle, idle CPU
#   make bench-desktop-frames  ticks + render of every frame of a 4-team computer battle at
#                       1920 x 1080 in the program's web view (FRAMES_SECONDS, default 180), then
#                       replay playback at x1 and x4 once make bench-replay has written its file

DESKTOP := $(BUILD)/desktop
DESKTOP_FUZZ := $(BUILD)/desktop-fuzz
DESKTOP_FUZZ_SECONDS ?= 20

.PHONY: desktop desktop-build desktop-fuzz run-desktop test-desktop package bench-desktop bench-desktop-frames

desktop: web
	@$(MAKE) --no-print-directory desktop-build

# The program alone, against whatever web/dist holds.
desktop-build:
	@cmake -S native -B $(DESKTOP) -DCMAKE_BUILD_TYPE=Release -DKORVALLE_WEB_DIST=$(CURDIR)/web/dist >/dev/null
	@set -o pipefail; cmake --build $(DESKTOP) -j$(JOBS) $(QUIET)

desktop-fuzz: web
	@CXX=clang++ CC=clang cmake -S native -B $(DESKTOP_FUZZ) -DCMAKE_BUILD_TYPE=Release -DKORVALLE_DESKTOP_FUZZ=ON \
	  -DKORVALLE_WEB_DIST=$(CURDIR)/web/dist >/dev/null
	@set -o pipefail; cmake --build $(DESKTOP_FUZZ) -j$(JOBS) $(QUIET)

run-desktop: desktop
	@$(DESKTOP)/korvalle

test-desktop: desktop desktop-fuzz
	@$(DESKTOP)/desktop_tests --gtest_brief=1
	@tools/fuzz.sh $(DESKTOP_FUZZ_SECONDS) native/fuzz/corpus $(BUILD)/fuzz-corpus $(DESKTOP_FUZZ)/fuzz_serve \
	  -- -max_len=512 -timeout=10
	@node --test --test-concurrency=1 --test-reporter=spec native/tests/desktop.test.mjs native/tests/download.test.mjs \
	  native/tests/emoji.test.mjs native/tests/packaging.test.mjs

package: desktop relay
	@native/packaging/package.sh $(DESKTOP)/korvalle $(BUILD)/package
	@relay/packaging/package.sh $(RELAY_BUILD)/korvalle-server web/dist $(BUILD)/package

bench-desktop: desktop
	@node native/bench/desktop_bench.mjs

bench-desktop-frames: desktop
	@node native/bench/desktop_frames_bench.mjs
