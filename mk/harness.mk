# The scene harness: the engine module, the asset pack and a small page that builds a match
# from its address. Included by the root Makefile.
#
#   make harness       serve it on http://127.0.0.1:$(HARNESS_PORT)/ (Ctrl-C stops)
#   make test-render   Chromium checks of the scene; screenshots in build/render-e2e/
#   make bench-render  render and tick times of a busy scene at 1920 × 1080, both drawing designs

HARNESS_PORT ?= 8090
HARNESS_DIR := $(BUILD)/harness

.PHONY: harness harness-site test-render bench-render

harness-site: wasm
	@rm -rf $(HARNESS_DIR) && mkdir -p $(HARNESS_DIR)/engine
	@ln -s $(CURDIR)/tools/harness/index.html $(HARNESS_DIR)/index.html
	@ln -s $(CURDIR)/tools/harness/harness.js $(HARNESS_DIR)/harness.js
	@# The module under a ".js" name, so it is served as JavaScript.
	@ln -s $(CURDIR)/$(BUILD)/engine-web/korvalle_game.mjs $(HARNESS_DIR)/engine/korvalle_game.js
	@ln -s $(CURDIR)/$(BUILD)/engine-web/korvalle_game.wasm $(HARNESS_DIR)/engine/korvalle_game.wasm
	@ln -s $(CURDIR)/assets $(HARNESS_DIR)/assets

harness: harness-site
	@echo "Scene harness: http://127.0.0.1:$(HARNESS_PORT)/?seed=12&theme=reef&teams=2"
	@node tools/serve.mjs --root $(HARNESS_DIR) --port $(HARNESS_PORT)

test-render: harness-site
	@node --test --test-reporter=spec tools/harness/render-e2e.test.mjs

bench-render: harness-site
	@node game/node/bench/render_bench.mjs
