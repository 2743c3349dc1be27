/*
 * Decides whether the smoke test runs and holds the page script it runs. The environment value
 * only has to be well-formed UTF-8, checked byte by byte against the lead-byte ranges and the
 * second-byte limits that shut out overlong forms, surrogates and values past U+10FFFF. The script
 * is a raw string that becomes the web view's start-up script.
 */
#include "selftest.hpp"

namespace korvalle {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // tail is false past the end, so a sequence cut short at the end of the text fails instead of
  // reading past it.
  auto tail = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Leads C0 and C1 never reach this branch: a two-byte form from them would only encode code
      // points below 0x80.
      if (!tail(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!tail(i + 1) || !tail(i + 2)) return false;
      // After E0, the second byte must be A0 or more, or the three bytes would encode a value
      // below U+0800. After ED, it must be below A0, which keeps out D800 to DFFF.
      const unsigned char c1 = byte(i + 1);
      if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
      if (c == 0xED && c1 >= 0xA0) return false;  // UTF-16 surrogates
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!tail(i + 1) || !tail(i + 2) || !tail(i + 3)) return false;
      // After F0, the second byte must be at least 90 (below U+10000 otherwise); after F4, at most
      // 8F.
      const unsigned char c1 = byte(i + 1);
      if (c == 0xF0 && c1 < 0x90) return false;  // overlong
      if (c == 0xF4 && c1 >= 0x90) return false;  // past U+10FFFF
      i += 4;
    } else {
      // Reached by a continuation byte 80 to BF with no lead, by C0 or C1, and by F5 to FF.
      return false;
    }
  }
  return true;
}

// Only a missing variable gives null. The text is read up to its first NUL, so an empty value is
// valid UTF-8 and turns the test on.
bool selftest_requested(const char* value) { return value != nullptr && valid_utf8(value); }

// Kept in step with web/e2e/smoke.test.mjs, which walks the same steps in Chromium.
const std::string_view kSelftestScript = R"JS(
window.addEventListener('load', async () => {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const report = {};
  try {
    for (let i = 0; i < 100 && !document.querySelector('#menu.on'); i++) await wait(200);
    report.menu = !!document.querySelector('#menu.on');
    const shown = performance.getEntriesByName('korvalle:menu')[0];
    if (shown) report.menu_at = Math.round(performance.timeOrigin + shown.startTime);
    await document.fonts.ready;
    report.font = document.fonts.check('12px "Lilita One"');
    const manifest = await (await fetch('/assets/manifest.json')).json();
    report.assets = Object.keys(manifest).length;
    window.dispatchEvent(new PointerEvent('pointerdown'));
    await wait(2500);
    report.webaudio = window.__audio();
    report.audio = await new Promise((resolve) => {
      const a = document.createElement('audio');
      a.preload = 'auto';
      a.addEventListener('canplay', () => resolve('canplay ' + a.duration.toFixed(1) + 's'), { once: true });
      a.addEventListener('error', () => resolve('error ' + (a.error && a.error.code)), { once: true });
      setTimeout(() => resolve('timeout'), 8000);
      a.src = '/assets/' + manifest.music_victory.file;
      a.load();
    });
    document.querySelector('[data-go=versus]').click();
    await wait(300);
    const who = document.querySelector('[data-c="0"]');
    who.value = 'cpu';
    who.dispatchEvent(new Event('change'));
    document.querySelector('#vsStart').click();
    await wait(12000);
    report.game = JSON.parse(window.__game.e.debug());
    // A download, as "Save replay" makes one: the program writes it into the Downloads folder
    // and tells the page the name it used.
    report.saved = await new Promise((resolve) => {
      window.__replaySaved = resolve;
      setTimeout(() => resolve('timeout'), 8000);
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['korvalle'], { type: 'application/gzip' }));
      a.download = 'selftest.korvalle';
      document.body.append(a);
      a.click();
      a.remove();
    });
  } catch (e) {
    report.error = String(e);
  }
  window.ipc.postMessage(JSON.stringify(report));
});
)JS";

}  // namespace korvalle
