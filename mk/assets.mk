# The asset pack: pictures, voices and music under assets/, made by the
# scripts in tools/assets/ with Debian tools. Included by the root Makefile;
# paths are relative to the repository root.
#
#   make assets        regenerate the whole pack (installs its tools first)
#   make asset-sheet   contact sheet of every picture: build/asset-sheet.png
#   make asset-check   check the committed pack (plain Node, no tools needed)

ASSET_PY   ?= /usr/bin/python3
ASSET_DIR  := assets
ASSET_WORK := build/asset-work

.PHONY: assets asset-pictures asset-voices asset-music asset-manifest asset-sheet asset-check asset-tools

asset-tools:
	sh tools/assets/setup.sh
	@test -f node_modules/@fontsource/lilita-one/package.json || npm ci

asset-pictures: asset-tools
	$(ASSET_PY) tools/assets/pictures.py $(ASSET_DIR)

asset-voices: asset-tools
	$(ASSET_PY) tools/assets/voices.py $(ASSET_DIR) $(ASSET_WORK)/voices $(ASSET_WORK)/voices-report.txt

asset-music: asset-tools
	$(ASSET_PY) tools/assets/music.py $(ASSET_DIR) $(ASSET_WORK)/music $(ASSET_WORK)/music-report.txt

asset-manifest:
	$(ASSET_PY) tools/assets/manifest.py $(ASSET_DIR)

assets: asset-tools
	$(MAKE) -f mk/assets.mk asset-pictures asset-voices asset-music
	$(MAKE) -f mk/assets.mk asset-manifest
	$(ASSET_PY) tools/assets/report.py $(ASSET_DIR) $(ASSET_WORK) build/asset-report.txt
	node tools/assets/check.mjs $(ASSET_DIR)

asset-sheet: asset-tools
	$(ASSET_PY) tools/assets/sheet.py $(ASSET_DIR) build/asset-sheet.png

asset-check:
	node tools/assets/check.mjs $(ASSET_DIR)
