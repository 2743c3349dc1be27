# The page: web/ built with Vite into web/dist, served with the relay by korvalle-server (relay/).
# Included by the root Makefile; paths are relative to the repository root.
#
#   make web        build the engine module and the page into web/dist
#   make serve      build, then serve web/dist and the online relay on http://127.0.0.1:8080
#   make test-web   unit tests of the page (Vitest)
#   make test-e2e   build, then the browser tests in Chromium (page and relay from korvalle-server)
#   make bench-web  boot-to-menu time, frame gaps in a computer battle, script size
#   make bench-frames  ticks + render of every frame of a 4-team computer battle at 1920 x 1080
#   make bench-editor  map editor: rebuild time per style, pointer move to redrawn canvas

.PHONY: web web-dist serve test-web test-e2e bench-web bench-editor bench-frames

VITE_CONFIG := web/vite.config.ts

node_modules/.package-lock.json: package-lock.json
	@npm ci --no-audit --no-fund
	@touch $@

web: wasm
	@$(MAKE) --no-print-directory web-dist

# The page alone, against whatever engine module build/engine-web holds. Built again only when
# something it is made from is newer than web/dist or the settings it reads have changed (make
# test asks for it from several suites).
WEB_INPUTS := web/src web/index.html web/tsconfig.json $(VITE_CONFIG) assets $(BUILD)/engine-web \
              node_modules/.package-lock.json
WEB_STAMP := $(BUILD)/web-dist.stamp
WEB_SETTINGS = relay=$(KORVALLE_RELAY_URL) engine=$(KORVALLE_ENGINE_DIR)
web-dist: node_modules/.package-lock.json
	@if [ -f web/dist/index.html ] && [ -f $(WEB_STAMP) ] && [ "$$(cat $(WEB_STAMP))" = "$(WEB_SETTINGS)" ] \
	    && [ -z "$$(find $(WEB_INPUTS) -newer $(WEB_STAMP) -print -quit 2>/dev/null)" ]; then \
	   echo "web: web/dist is up to date"; \
	 else \
	   mkdir -p $(BUILD) && rm -f $(WEB_STAMP) && touch $(WEB_STAMP).start && \
	   npx vite build --config $(VITE_CONFIG) --logLevel warn && \
	   echo "$(WEB_SETTINGS)" > $(WEB_STAMP) && touch -r $(WEB_STAMP).start $(WEB_STAMP) && \
	   echo "web: built web/dist ($$(ls web/dist/static | wc -l) files in static/, $$(ls web/dist/assets | wc -l) in assets/)"; \
	 fi

# Two browser windows on this machine can play each other online through it.
serve: serve-relay

# Vitest gives a test 5 s by default, which a busy machine can spend loading one module.
test-web: node_modules/.package-lock.json
	@npx vitest run --config $(VITE_CONFIG) --testTimeout=120000 --hookTimeout=120000

test-e2e: web relay
	@node --test --test-concurrency=1 --test-reporter=spec web/e2e/*.test.mjs

bench-web: web relay
	@node web/e2e/bench.mjs

# A 4-team computer battle at 1920 x 1080 for FRAMES_SECONDS (180): every frame's ticks + render.
bench-frames: web relay
	@node web/e2e/frames-bench.mjs

bench-editor: web
	@node web/e2e/editor-bench.mjs
