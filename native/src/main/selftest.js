// The self-test's walk through the page, injected by the desktop host before the page's own
// scripts when KORVALLE_SELFTEST is set; the browser smoke test runs this same file in Chromium.
window.addEventListener('load', async () => {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const report = {};
  try {
    // A generous bound (two minutes): a busy machine may take a minute to bring up the menu.
    for (let i = 0; i < 600 && !document.querySelector('#menu.on'); i++) await wait(200);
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
      setTimeout(() => resolve('timeout'), 60000);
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
  } catch (e) {
    report.error = String(e);
  }
  window.ipc.postMessage(JSON.stringify(report));
});
