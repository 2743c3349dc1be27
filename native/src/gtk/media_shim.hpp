// WebKitGTK's media elements hand their address straight to GStreamer, which knows only
// http(s), file, data and blob, so <audio> cannot play from the korvalle scheme (WebKit bug
// 146351). This script, run before the page's own, gives such an element the same bytes as
// a blob: address instead: fetched once per address through the asset server and kept for
// the page's life (the music is a bounded set of files). A play() asked for while the bytes
// are on their way is carried out when they arrive, so the page sees ordinary elements.
#pragma once

namespace korvalle {

// A function of the scheme with its colon ("korvalle:"); call it with that argument.
inline constexpr const char* kMediaFromSchemeScript = R"JS(
((scheme) => {
  const media = HTMLMediaElement.prototype;
  const srcProp = Object.getOwnPropertyDescriptor(media, 'src');
  const realPlay = media.play;
  const realPause = media.pause;
  const blobs = new Map();   // address -> Promise of a blob: address
  const waiting = new WeakMap(); // element -> { want: bool, calls: [[resolve, reject]] }

  const blobFor = (href) => {
    if (!blobs.has(href)) {
      const p = fetch(href).then((r) => {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.blob();
      }).then((b) => URL.createObjectURL(b));
      p.catch(() => blobs.delete(href));
      blobs.set(href, p);
    }
    return blobs.get(href);
  };

  const settle = (job, how, value) => {
    for (const call of job.calls.splice(0)) call[how](value);
  };

  const route = (el, value) => {
    let url;
    try { url = new URL(String(value), document.baseURI); } catch { url = null; }
    const old = waiting.get(el);
    if (!url || url.protocol !== scheme) {
      waiting.delete(el);
      if (old) settle(old, 1, new DOMException('The source changed', 'AbortError'));
      srcProp.set.call(el, value);
      return;
    }
    const job = { want: old ? old.want : false, calls: old ? old.calls : [] };
    waiting.set(el, job);
    const done = (address) => {
      if (waiting.get(el) !== job) return;
      waiting.delete(el);
      srcProp.set.call(el, address);
      if (job.want) realPlay.call(el).then((v) => settle(job, 0, v), (e) => settle(job, 1, e));
      else settle(job, 1, new DOMException('Paused before the source arrived', 'AbortError'));
    };
    // A failed fetch hands the element its original address, so it reports its own error.
    blobFor(url.href).then(done, () => done(url.href));
  };

  Object.defineProperty(media, 'src', {
    configurable: true,
    enumerable: srcProp.enumerable,
    get() { return srcProp.get.call(this); },
    set(value) { route(this, value); },
  });
  media.play = function play() {
    const job = waiting.get(this);
    if (!job) return realPlay.call(this);
    job.want = true;
    return new Promise((resolve, reject) => job.calls.push([resolve, reject]));
  };
  media.pause = function pause() {
    const job = waiting.get(this);
    if (job) job.want = false;
    return realPause.call(this);
  };
  const RealAudio = window.Audio;
  window.Audio = new Proxy(RealAudio, {
    construct(target, args) {
      const el = new target();
      if (args.length && args[0] !== undefined) el.src = args[0];
      return el;
    },
  });
})
)JS";

}  // namespace korvalle
