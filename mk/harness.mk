# The scene harness: the engine module, the asset pack and a small page that builds a match
# from its address. Included by the root Makefile.
#
#   make harness       serve it on http://127.0.0.1:$(HARNESS_PORT)/ (Ctrl-C stops)
#   make test-render   Chromium checks of the scene; screenshots in build/render-e2e/
#   make bench-render  render and tick times of a busy scene at 1920 × 1080, both drawing designs

HARNESS_PORT ?= 8090
HARNESS_DIR := $(BUILD)/harness

.PHONY: harness harness-site test-render bench-render

# Copies, not links: korvalle-server follows no link that leads out of the folder it serves.
harness-site: wasm relay
	@rm -rf $(HARNESS_DIR) && mkdir -p $(HARNESS_DIR)/engine
	@cp tools/harness/index.html tools/harness/harness.css tools/harness/harness.js $(HARNESS_DIR)/
	@# The module under a ".js" name, so it is served as JavaScript.
	@cp $(BUILD)/engine-web/korvalle_game.mjs $(HARNESS_DIR)/engine/korvalle_game.js
	@cp $(BUILD)/engine-web/korvalle_game.wasm $(HARNESS_DIR)/engine/korvalle_game.wasm
	@cp -r assets $(HARNESS_DIR)/assets

harness: harness-site
	@echo "Scene harness: http://127.0.0.1:$(HARNESS_PORT)/?seed=12&theme=reef&teams=2"
	@$(BUILD)/relay/korvalle-server --static $(HARNESS_DIR) --port $(HARNESS_PORT)

test-render: harness-site
	@node --test --test-reporter=spec tools/harness/render-e2e.test.mjs

bench-render: harness-site
	@node game/node/bench/render_bench.mjs
