// Replays on the page: the end screen's "Watch replay" and "Save replay", the menu's
// "Replays" screen that opens a file (picker or drop) and lists the battles this browser
// kept, and the replay screen itself: a fresh engine with every team mirrored, fed the
// recorded texts at their ticks and drawn by the normal renderer, with a Save of its own.
// Seeking feeds texts quickly; nothing is simulated again.
import {
  battleMusic,
  engineModule,
  freeEngineObject,
  images,
  isDesktopHost,
  manifest,
  type Engine,
  type HudReport,
} from '../assets';
import { playMusic, playSfx, playVoice } from '../audio';
import { departureTexts, resultTexts } from '../battleKinds';
import { $ } from '../dom';
import { showBanner, teamRow } from '../hud';
import { barPercent, turnUnit } from '../hudText';
import {
  decodeReplay,
  encodeReplay,
  pagePace,
  replayFileName,
  ReplayError,
  turnMarks,
  viewerConfig,
  type Replay,
} from '../replay';
import { pageBattles, RECENT_LIMIT, resultLine, type KeptBattle } from '../recentBattles';
import { FrameLoop } from '../runner';
import { Fingers } from '../touchGestures';
import { live, state } from '../state';
import { currentScreen, provide, show, type Screen } from './router';
import './replay.css';
import type { MatchConfig } from '../matchSetup';

const SPEEDS = [1, 2, 4] as const;

/**
 * One replay being shown: its engine, where it is in the texts, and the controls' state. It
 * runs on the battle's frame loop, each owed tick played `speed` times.
 */
class Player extends FrameLoop {
  e!: Engine;
  next = 0;
  clock = 0;
  speed = 1;
  playing = true;
  /** While seeking, the engine's sounds and banners are not played. */
  quiet = false;
  hudDue = false;
  /** The end card is up for this run through the texts. */
  ended = false;
  readonly marks;
  readonly end: number;

  constructor(
    readonly replay: Replay,
    canvas: HTMLCanvasElement,
  ) {
    super(canvas);
    this.resize();
    this.marks = turnMarks(replay.texts);
    this.end = replay.texts.length ? replay.texts[replay.texts.length - 1][0] : 0;
    this.build();
    this.startFrames();
  }

  private build(): void {
    if (!engineModule) throw new Error('the engine module is not loaded');
    const cfg = viewerConfig(this.replay.config);
    // The engine calls these once its own call is done, before that call returns.
    this.e = new engineModule.Engine(this.canvas, JSON.stringify(cfg), JSON.stringify(manifest), {
      // At x4 the engine asks for the HUD several times a frame: it is drawn once, after the ticks.
      hud: () => (this.hudDue = true),
      over: (winner) => {
        if (!this.quiet) this.showEnd(resultTexts(winner, this.replay.config as MatchConfig), winner);
      },
      banner: (text, color) => {
        if (this.quiet) return;
        const unit = turnUnit(text);
        // Every team is mirrored here, so the engine calls each one the opponent: the
        // banner names the team whose unit moves instead (the turn is under way by now).
        showBanner(unit === null ? text : this.teamBanner(unit), color || undefined);
      },
      send: () => undefined,
      sfx: (name, intensity) => {
        if (!this.quiet) playSfx(name, intensity);
      },
      voice: (name, rate, force) => {
        if (!this.quiet) void playVoice(name, rate, force);
      },
      image: (key) => images.get(key),
    });
    live.engines++;
    this.next = 0;
    this.clock = 0;
    this.ended = false;
    this.e.start();
  }

  /** The end card with who won, as the match ended. */
  private showEnd([title, sub]: [string, string], winner: number): void {
    this.ended = true;
    playMusic('music_victory');
    showBanner(title);
    showEndCard(title, sub, winnerColor(this.replay.config, winner));
  }

  /**
   * A match that players ended by leaving has no result from its engine: once every text has
   * been played, the recorded departure gives it.
   */
  private endByDeparture(): void {
    const d = this.replay.departure;
    if (!d || this.ended || this.next < this.replay.texts.length || this.clock <= this.end) return;
    this.showEnd(departureTexts(d, this.replay.config as MatchConfig), d.winner);
  }

  private drop(): void {
    freeEngineObject(this.e);
    live.engines--;
  }

  stop(): void {
    if (!this.alive) return;
    this.stopFrames();
    this.drop();
  }

  /** Every text said at or before the current tick, then one tick. */
  private step(): void {
    const texts = this.replay.texts;
    while (this.next < texts.length && texts[this.next][0] <= this.clock) this.e.on_net(texts[this.next++][1]);
    this.e.tick();
    this.clock++;
  }

  protected advance(ticks: number): void {
    if (this.playing) for (let n = 0; n < ticks * this.speed; n++) this.step();
    this.endByDeparture();
    this.e.render?.();
    if (this.hudDue) {
      this.hudDue = false;
      refreshReplayHud();
    }
  }

  /** The turn under way: how many snapshots have been fed. */
  turn(): number {
    let n = 0;
    while (n < this.marks.length && this.marks[n].index < this.next) n++;
    return n;
  }

  /**
   * Feeds every text up to the next turn's snapshot at once and carries on from there.
   * Before the first snapshot the next turn is the second: the first begins at once anyway.
   */
  nextTurn(): void {
    const mark = this.marks[Math.max(1, this.turn())];
    if (mark) this.feedThrough(mark);
  }

  /** A fresh engine from the recorded configuration, at tick 0. */
  toStart(): void {
    this.drop();
    this.build();
  }

  /**
   * Goes to the start of turn n (1 to the number of turns): forward by feeding every text
   * up to its snapshot at once, back by starting a fresh engine first.
   */
  toTurn(n: number): void {
    const mark = this.marks[Math.min(Math.max(1, n), this.marks.length) - 1];
    if (!mark) return;
    if (this.next > mark.index) this.toStart();
    this.feedThrough(mark);
  }

  /** Feeds every text up to the mark's snapshot at once, quietly, and carries on from there. */
  private feedThrough(mark: { index: number; tick: number }): void {
    this.quiet = true;
    try {
      const texts = this.replay.texts;
      while (this.next <= mark.index) this.e.on_net(texts[this.next++][1]);
      this.clock = Math.max(this.clock, mark.tick);
      this.ended = false;
    } finally {
      this.quiet = false;
    }
  }

  /** "Pink Ink — Squidney": the team whose turn it is, then its unit. */
  teamBanner(unit: string): string {
    const h = JSON.parse(this.e.hud()) as HudReport;
    const team = h.teams.find((t) => t.cur)?.name;
    return team ? `${team} — ${unit}` : unit;
  }
}

export { turnUnit };

/** The winning team's colour from the recorded configuration, or the banner's default for a draw. */
function winnerColor(config: Record<string, unknown>, winner: number): string {
  const teams = Array.isArray(config.teams) ? (config.teams as { color?: unknown }[]) : [];
  const color = teams[winner]?.color;
  return typeof color === 'string' ? color : '#fff4e6';
}

/** The card the replay ends on: who won, in the team's colour. */
function showEndCard(title: string, sub: string, color: string): void {
  $('replayEndTitle').textContent = title;
  $('replayEndTitle').style.color = color;
  $('replayEndSub').textContent = sub;
  $('replayEnd').hidden = false;
}

function hideEndCard(): void {
  $('replayEnd').hidden = true;
}

let player: Player | null = null;

function refreshReplayHud(): void {
  if (!player) return;
  const h = JSON.parse(player.e.hud()) as HudReport;
  const current = h.teams.find((t) => t.cur);
  const who = $('replayTurn');
  setText(who, current ? `${current.name}'s turn` : '');
  const color = current?.color ?? '';
  if (who.dataset.color !== color) {
    who.dataset.color = color;
    who.style.color = color;
  }
  // The rows are made once per replay and then only changed, so a refresh repaints little.
  const list = $('replayTeams');
  if (list.childElementCount !== h.teams.length) {
    list.replaceChildren(...h.teams.map((t) => teamRow(t)));
  }
  h.teams.forEach((t, i) => {
    const row = list.children[i] as HTMLElement;
    const cls = 'team' + (t.cur ? ' cur' : '');
    if (row.className !== cls) row.className = cls;
    const fill = row.querySelector<HTMLElement>('.tbar div');
    const width = barPercent(t.hp, t.max) + '%';
    if (fill && fill.style.width !== width) fill.style.width = width;
  });
  refreshControls();
}

function refreshControls(): void {
  if (!player) return;
  const turns = player.marks.length;
  const turn = player.turn();
  setText($('replayPlay'), player.playing ? '⏸ Pause' : '▶ Play');
  for (const b of document.querySelectorAll<HTMLButtonElement>('#replaySpeeds button'))
    b.classList.toggle('on', Number(b.dataset.speed) === player.speed);
  setText($('replayCount'), `Turn ${Math.max(1, turn)} of ${turns}`);
  const bar = $('replayProgress');
  if (bar.childElementCount !== turns) {
    bar.replaceChildren(...player.marks.map(() => document.createElement('span')));
  }
  bar.querySelectorAll('span').forEach((s, i) => {
    const cls = i + 1 < turn ? 'done' : i + 1 === turn ? 'cur' : '';
    if (s.className !== cls) s.className = cls;
  });
}

/** The turn (1 to turns) under a point of the progress bar, whose marks share its width evenly. */
export function turnAt(x: number, left: number, width: number, turns: number): number {
  if (turns <= 0 || width <= 0) return 1;
  return Math.min(turns, Math.max(1, Math.floor(((x - left) / width) * turns) + 1));
}

/** A click on the progress bar, or a drag along it, goes to the turn under the pointer. */
function bindProgressSeek(bar: HTMLElement): void {
  let dragging = false;
  const seek = (ev: PointerEvent) => {
    if (!player) return;
    const box = bar.getBoundingClientRect();
    const n = turnAt(ev.clientX, box.left, box.width, player.marks.length);
    if (n === player.turn()) return;
    hideEndCard();
    player.toTurn(n);
    refreshReplayHud();
  };
  bar.addEventListener('pointerdown', (ev) => {
    dragging = true;
    bar.setPointerCapture?.(ev.pointerId);
    seek(ev);
  });
  bar.addEventListener('pointermove', (ev) => {
    if (dragging) seek(ev);
  });
  const end = () => (dragging = false);
  bar.addEventListener('pointerup', end);
  bar.addEventListener('pointercancel', end);
}

/** Changes an element's text only when it differs, so an unchanged HUD costs no repaint. */
function setText(el: HTMLElement, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}

/** The viewer's fingers: a one-finger drag pans the camera, as two fingers do, and a pinch zooms. */
function viewerFingers(): Fingers {
  let last: { x: number; y: number } | null = null;
  const pan = (dx: number, dy: number) => {
    const dpr = window.devicePixelRatio || 1;
    player?.e.pan(dx * dpr, dy * dpr);
  };
  return new Fingers({
    pointer: (x, y, kind) => {
      if (kind === 'move' && last) pan(x - last.x, y - last.y);
      last = kind === 'up' ? null : { x, y };
    },
    zoomBy: (factor) => player?.e.zoom_by(factor),
    pan,
  });
}

/** Shows a replay from its start. */
export function watchReplay(replay: Replay): void {
  state.replay = replay;
  show('replay');
}

export const replayScreen: Screen = {
  section: 'replay',
  install() {
    $('replayPlay').addEventListener('click', () => {
      if (player) player.playing = !player.playing;
      refreshControls();
    });
    $('replaySpeeds').replaceChildren(
      ...SPEEDS.map((s) => {
        const b = document.createElement('button');
        b.textContent = `×${s}`;
        b.dataset.speed = String(s);
        b.addEventListener('click', () => {
          if (player) player.speed = s;
          refreshControls();
        });
        return b;
      }),
    );
    $('replayNext').addEventListener('click', () => {
      player?.nextTurn();
      refreshReplayHud();
    });
    $('replayStart').addEventListener('click', () => {
      hideEndCard();
      player?.toStart();
      refreshReplayHud();
    });
    bindProgressSeek($('replayProgress'));
    $('replayQuit').before(...viewerSaveControls());
    $('replayQuit').addEventListener('click', () => {
      playSfx('select');
      show('menu');
    });
    // The camera is the viewer's: drag to pan, wheel to zoom; on a touch screen one finger
    // drags and two pinch and pan.
    const canvas = $<HTMLCanvasElement>('game');
    const fingers = viewerFingers();
    let dragging = false;
    canvas.addEventListener('pointerdown', (ev) => {
      if (!player || currentScreen() !== 'replay') return;
      if (ev.pointerType === 'touch') return fingers.press(ev.pointerId, ev.clientX, ev.clientY);
      dragging = true;
      canvas.setPointerCapture?.(ev.pointerId);
    });
    canvas.addEventListener('pointermove', (ev) => {
      if (ev.pointerType === 'touch') return fingers.move(ev.pointerId, ev.clientX, ev.clientY);
      if (!player || !dragging) return;
      const dpr = window.devicePixelRatio || 1;
      player.e.pan(ev.movementX * dpr, ev.movementY * dpr);
    });
    window.addEventListener('pointerup', (ev) => {
      if (ev.pointerType === 'touch') fingers.lift(ev.pointerId, ev.clientX, ev.clientY);
      dragging = false;
    });
    window.addEventListener('pointercancel', (ev) => fingers.lift(ev.pointerId, ev.clientX, ev.clientY));
    canvas.addEventListener(
      'wheel',
      (ev) => {
        if (!player || currentScreen() !== 'replay') return;
        ev.preventDefault();
        player.e.zoom_by(ev.deltaY > 0 ? 0.9 : 1.1);
      },
      { passive: false },
    );
    window.addEventListener('resize', () => player?.resize());
  },
  enter() {
    const replay = state.replay;
    hideEndCard();
    $('replaySaveNote').textContent = '';
    if (!replay) return;
    document.body.classList.add('playing');
    const canvas = $<HTMLCanvasElement>('game');
    playMusic(battleMusic(replay.config as MatchConfig));
    try {
      player = new Player(replay, canvas);
    } catch (err) {
      // A configuration the engine refuses: the file was not sound after all.
      player = null;
      openFailed(err instanceof Error ? err.message : String(err));
      return;
    }
    refreshReplayHud();
  },
  leave() {
    stopViewerSave();
    player?.stop();
    player = null;
    document.body.classList.remove('playing');
  },
};

/** The replay being saved from the viewer, until it is saved or the viewer is left. */
let viewerSaving: AbortController | null = null;

function stopViewerSave(): void {
  viewerSaving?.abort();
  viewerSaving = null;
}

/** The viewer's Save and the note it writes: the same file as the end screen's "Save replay". */
function viewerSaveControls(): HTMLElement[] {
  const note = document.createElement('span');
  note.id = 'replaySaveNote';
  note.className = 'small';
  note.setAttribute('role', 'status');
  const button = document.createElement('button');
  button.id = 'replaySave';
  button.textContent = '💾 Save';
  button.title = 'Save this replay as a file';
  button.addEventListener('click', () => {
    playSfx('select');
    void saveShown(button, note);
  });
  return [note, button];
}

/** Saves the replay on screen; the button is off until the file is made. */
async function saveShown(button: HTMLButtonElement, note: HTMLElement): Promise<void> {
  const replay = state.replay;
  if (!replay) return;
  stopViewerSave();
  const job = new AbortController();
  viewerSaving = job;
  button.disabled = true;
  try {
    await saveReplay(replay, note, job.signal);
  } catch {
    if (!job.signal.aborted) note.textContent = 'The replay could not be saved.';
  } finally {
    if (viewerSaving === job) viewerSaving = null;
    button.disabled = false;
  }
}

// Opening a file ---------------------------------------------------------------

function openFailed(message: string): void {
  show('replays');
  $('replayMsg').textContent = message;
}

/** How far a job is, as the player reads it. */
const percent = (done: number): string => `${Math.min(100, Math.floor(done * 100))} %`;

/** The file being opened, until it plays, fails, or the player leaves the Replays screen. */
let opening: AbortController | null = null;

function setOpening(job: AbortController | null): void {
  opening = job;
  $<HTMLButtonElement>('replayPick').disabled = job !== null;
  $<HTMLInputElement>('replayFile').disabled = job !== null;
  $('replayDrop').setAttribute('aria-busy', String(job !== null));
}

/** Opens a replay from its file's bytes (a picked or dropped file, a kept battle) and plays it. */
async function openReplay(read: () => Promise<Uint8Array>): Promise<void> {
  if (opening) return;
  const job = new AbortController();
  setOpening(job);
  const msg = $('replayMsg');
  const say = (done: number) => (msg.textContent = `Opening replay… ${percent(done)}`);
  say(0);
  try {
    const bytes = await read();
    job.signal.throwIfAborted();
    const replay = await decodeReplay(bytes, { pace: pagePace(say, job.signal) });
    // Building the replay's engine takes a moment of its own: the page says so first.
    say(1);
    await new Promise((ok) => requestAnimationFrame(ok));
    job.signal.throwIfAborted();
    setOpening(null);
    msg.textContent = '';
    watchReplay(replay);
  } catch (err) {
    if (job.signal.aborted) return;
    setOpening(null);
    msg.textContent =
      err instanceof ReplayError || err instanceof NotKept ? err.message : 'This replay file cannot be read.';
  }
}

const fileBytes = (file: File) => async () => new Uint8Array(await file.arrayBuffer());

export const replaysScreen: Screen = {
  section: 'replays',
  install() {
    $('replayMsg').after(...recentControls());
    // A battle kept while the list is up (its file is made after the end screen shows) joins it.
    pageBattles().onKeep = () => {
      if (currentScreen() === 'replays') void showRecent();
    };
    const input = $<HTMLInputElement>('replayFile');
    $('replayPick').addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.value = '';
      if (file) void openReplay(fileBytes(file));
    });
    const zone = $('replayDrop');
    // A file dropped while another opens is taken from the browser all the same, which would
    // otherwise show it in place of the game.
    zone.addEventListener('dragover', (ev) => {
      ev.preventDefault();
      zone.classList.toggle('over', !opening);
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (ev) => {
      ev.preventDefault();
      zone.classList.remove('over');
      const file = ev.dataTransfer?.files[0];
      if (file) void openReplay(fileBytes(file));
    });
  },
  enter() {
    $('replayMsg').textContent = '';
    void showRecent();
  },
  leave() {
    // A file still being read is dropped: nothing starts playing on another screen.
    opening?.abort();
    setOpening(null);
  },
};

// Recent battles -----------------------------------------------------------------

const CANNOT_KEEP = 'This browser cannot keep battles here, so none are listed.';
const LAST_REFUSED = 'The last battle could not be kept: this browser refused to store it.';
const NONE_YET = `The last ${RECENT_LIMIT} battles you play are kept here.`;

/** The Replays screen's list of kept battles: its heading, its note, and the list itself. */
function recentControls(): HTMLElement[] {
  const title = document.createElement('h3');
  title.id = 'recentTitle';
  title.textContent = 'Recent battles';
  const note = document.createElement('p');
  note.id = 'recentNote';
  note.className = 'small';
  note.setAttribute('role', 'status');
  note.hidden = true;
  const list = document.createElement('div');
  list.id = 'recentBattles';
  list.className = 'teamRows';
  list.setAttribute('role', 'list');
  list.setAttribute('aria-labelledby', 'recentTitle');
  // Twenty battles are taller than a small window: the list scrolls inside the panel, which
  // keeps its place on the screen.
  list.style.overflowY = 'auto';
  list.style.minHeight = '0';
  return [title, note, list];
}

/** Each showing of the list counts up, so an answer that comes back late is not shown over a newer one. */
let listing = 0;

/** Fills the list from the kept battles, newest first; or says why there are none. */
async function showRecent(): Promise<void> {
  const mine = ++listing;
  const note = $('recentNote');
  const say = (text: string) => {
    note.textContent = text;
    note.hidden = text === '';
  };
  const list = $('recentBattles');
  const battles = pageBattles();
  let kept: KeptBattle[];
  try {
    kept = await battles.list();
  } catch {
    if (mine !== listing) return;
    say(CANNOT_KEEP);
    list.replaceChildren();
    return;
  }
  if (mine !== listing) return;
  say(battles.refused ? LAST_REFUSED : kept.length === 0 ? NONE_YET : '');
  list.replaceChildren(...kept.map(recentRow));
}

/** The battle's date and time as the player's clock reads them. */
const whenText = (at: number): string =>
  new Date(at).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** One kept battle: when it ended, its teams in their colours, who won; Watch, Save and Delete. */
function recentRow(b: KeptBattle): HTMLElement {
  const row = document.createElement('div');
  row.className = 'teamRow';
  row.setAttribute('role', 'listitem');
  row.dataset.battle = String(b.id);
  const when = document.createElement('span');
  when.className = 'small recentWhen';
  when.textContent = whenText(b.at);
  const teams = document.createElement('span');
  teams.className = 'recentTeams';
  b.teams.forEach((t, i) => {
    const name = document.createElement('span');
    name.textContent = t.name;
    name.style.color = t.color;
    teams.append(...(i ? [' vs ', name] : [name]));
  });
  const result = document.createElement('span');
  result.className = 'recentResult';
  result.textContent = '— ' + resultLine(b);
  const button = (label: string, what: string, action: () => void) => {
    const el = document.createElement('button');
    el.textContent = label;
    el.setAttribute('aria-label', `${what} the battle of ${when.textContent}`);
    el.addEventListener('click', () => {
      playSfx('select');
      action();
    });
    return el;
  };
  // The words take the room the buttons leave; in a narrow window the buttons wrap below as one.
  const words = document.createElement('span');
  words.style.flex = '1 1 18em';
  words.append(when, ' ', teams, ' ', result);
  const buttons = document.createElement('span');
  buttons.className = 'row';
  buttons.append(
    button('▶ Watch', 'Watch', () => void openReplay(() => keptFile(b.id))),
    button('💾 Save', 'Save', () => void saveKept(b.id)),
    button('🗑 Delete', 'Delete', () => void deleteKept(b.id)),
  );
  row.append(words, buttons);
  return row;
}

/** A battle the list showed that is no longer kept (another tab let it go since). */
class NotKept extends Error {
  constructor() {
    super('This battle is no longer kept here.');
  }
}

/** A kept battle's file, read again: the list may be older than what another tab did since. */
async function keptFile(id: number): Promise<Uint8Array<ArrayBuffer>> {
  const b = await pageBattles()
    .get(id)
    .catch(() => undefined);
  if (!b) throw new NotKept();
  return b.file;
}

async function saveKept(id: number): Promise<void> {
  const msg = $('replayMsg');
  try {
    offerFile(await keptFile(id), msg);
  } catch (err) {
    msg.textContent = err instanceof NotKept ? err.message : 'The replay could not be saved.';
  }
}

async function deleteKept(id: number): Promise<void> {
  try {
    await pageBattles().remove(id);
  } catch {
    $('replayMsg').textContent = 'This battle could not be deleted.';
  }
  await showRecent();
}

// Saving ------------------------------------------------------------------------

declare global {
  interface Window {
    /** Called by the desktop program once a download is written, with the file's name (null when it failed). */
    __replaySaved?: (name: string | null) => void;
  }
}

/**
 * Saves a replay as a download, saying how far it is meanwhile and where it went at the end.
 * Once `signal` is aborted it stops where it is: no download, and the note is left alone.
 */
export async function saveReplay(replay: Replay, note: HTMLElement, signal: AbortSignal): Promise<void> {
  const say = (done: number) => (note.textContent = `Saving replay… ${percent(done)}`);
  say(0);
  const bytes = await encodeReplay(replay, pagePace(say, signal));
  signal.throwIfAborted();
  offerFile(bytes, note);
}

/** Hands a replay file to the browser (or the desktop program) as a download; the note says where it went. */
function offerFile(bytes: Uint8Array<ArrayBuffer>, note: HTMLElement): void {
  const name = replayFileName(new Date());
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/gzip' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  if (isDesktopHost(location)) {
    // The desktop program writes it into the Downloads folder and tells us the name it used.
    note.textContent = 'Saving…';
    window.__replaySaved = (saved) => {
      note.textContent = saved ? `Saved to your Downloads folder as ${saved}` : 'The replay could not be saved.';
    };
  } else {
    note.textContent = `Saved as ${name} (${Math.ceil(bytes.byteLength / 1024)} KB) in your browser's downloads.`;
  }
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

provide({ watchReplay, saveReplay });
