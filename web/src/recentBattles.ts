// The battles this browser played last, kept so that any of them can be watched or saved
// later from the Replays screen: each as the very file "Save replay" writes, beside what the
// list shows of it (when it ended, the teams, who won). The page keeps them in IndexedDB (the
// desktop program's web view keeps its IndexedDB in the program's data folder); the unit
// tests keep them in memory. A browser that will not keep them (no IndexedDB, a private
// window, a full disk) costs the player the list, never the end screen.
import { encodeReplay, matchResult, pagePace, type MatchResult, type Recorder, type Replay } from './replay';

/** The list keeps this many battles: one that ends beyond them pushes the oldest out. */
export const RECENT_LIMIT = 20;

export interface BattleTeam {
  name: string;
  color: string;
}

/** What the list shows of a kept battle. */
export interface BattleSummary {
  /** When the battle ended, in milliseconds since 1970. */
  at: number;
  teams: BattleTeam[];
  result: MatchResult;
}

/** A battle as it is kept: its summary and its replay file. */
export interface KeptBattle extends BattleSummary {
  /** Given by the shelf as the battle is put on it: a later battle gets a larger one. */
  id: number;
  /** The replay file's bytes, as "Save replay" writes them. */
  file: Uint8Array<ArrayBuffer>;
}

export type NewBattle = Omit<KeptBattle, 'id'>;

/** Where kept battles lie: IndexedDB on the page, a map in the unit tests. Any call may fail. */
export interface BattleShelf {
  /** Puts a battle on the shelf; resolves with its id once it is stored. */
  add(battle: NewBattle): Promise<number>;
  /** Every battle on the shelf, in any order. */
  all(): Promise<KeptBattle[]>;
  get(id: number): Promise<KeptBattle | undefined>;
  remove(id: number): Promise<void>;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/** What the list shows of a recorded battle that ended at `at`. */
export function summarize(replay: Replay, at: number): BattleSummary {
  const teams: unknown[] = Array.isArray(replay.config.teams) ? replay.config.teams : [];
  return {
    at,
    teams: teams.map((t, i) => ({
      name: isRecord(t) && typeof t.name === 'string' ? t.name : `Team ${i + 1}`,
      color: isRecord(t) && typeof t.color === 'string' ? t.color : '',
    })),
    result: matchResult(replay),
  };
}

const RESULT_LINES: Record<Exclude<MatchResult, { winner: number }>, string> = {
  draw: 'Draw',
  abandoned: 'Abandoned',
  unfinished: 'No result',
};

/** The list's word on how a kept battle ended: "Pink Ink won", "Draw", "Abandoned" or "No result". */
export function resultLine({ teams, result }: Pick<BattleSummary, 'teams' | 'result'>): string {
  if (typeof result === 'object') return `${teams[result.winner]?.name ?? `Team ${result.winner + 1}`} won`;
  return RESULT_LINES[result];
}

const newestFirst = (battles: KeptBattle[]): KeptBattle[] => battles.slice().sort((a, b) => b.id - a.id);

/**
 * The recent battles on a shelf, opened on first use. A shelf that cannot be opened, or that
 * fails a call, is opened afresh on the next call; meanwhile list(), get() and remove() reject,
 * and keep() says it could not keep the battle.
 */
export class RecentBattles {
  private opened: Promise<BattleShelf> | null = null;
  /** The last battle to end could not be kept: the browser refused it. */
  refused = false;
  /** Told after each battle kept or refused (a list on screen shows it). */
  onKeep: (() => void) | null = null;

  constructor(
    private readonly open: () => Promise<BattleShelf>,
    readonly limit = RECENT_LIMIT,
  ) {}

  /** Runs `work` on the shelf; a failure drops the shelf, so the next call opens it again. */
  private async use<T>(work: (shelf: BattleShelf) => Promise<T>): Promise<T> {
    const opening = (this.opened ??= this.open());
    try {
      return await work(await opening);
    } catch (err) {
      if (this.opened === opening) this.opened = null;
      throw err;
    }
  }

  /**
   * Keeps a battle, then lets the oldest beyond the limit go. Resolves with whether the battle
   * was kept; it never rejects. (An old battle that could not be let go stays out of the list.)
   */
  async keep(battle: NewBattle): Promise<boolean> {
    try {
      await this.use((shelf) => shelf.add(battle));
    } catch (err) {
      this.refused = true;
      console.warn('the battle could not be kept:', err);
      this.onKeep?.();
      return false;
    }
    this.refused = false;
    try {
      await this.use(async (shelf) => {
        for (const old of newestFirst(await shelf.all()).slice(this.limit)) await shelf.remove(old.id);
      });
    } catch (err) {
      console.warn('an old battle could not be let go:', err);
    }
    this.onKeep?.();
    return true;
  }

  /** The kept battles, newest first. */
  list(): Promise<KeptBattle[]> {
    return this.use(async (shelf) => newestFirst(await shelf.all()).slice(0, this.limit));
  }

  get(id: number): Promise<KeptBattle | undefined> {
    return this.use((shelf) => shelf.get(id));
  }

  remove(id: number): Promise<void> {
    return this.use((shelf) => shelf.remove(id));
  }
}

/** The recordings already kept: an end screen shown twice for one battle keeps it once. */
const kept = new WeakSet<Recorder>();

/**
 * Keeps the battle a recording holds, as its end screen comes up. The file is made in slices,
 * as "Save replay" makes it, so the end screen keeps its frames. Resolves with whether the
 * battle was kept; it never rejects, so nothing that goes wrong here reaches the end screen.
 */
export async function keepBattle(
  recording: Recorder,
  battles: RecentBattles = pageBattles(),
  at: number = Date.now(),
): Promise<boolean> {
  if (kept.has(recording) || recording.texts.length === 0) return false;
  kept.add(recording);
  try {
    const replay = recording.replay();
    const file = await encodeReplay(replay, pagePace());
    return await battles.keep({ ...summarize(replay, at), file });
  } catch (err) {
    battles.refused = true;
    console.warn('the battle could not be kept:', err);
    battles.onKeep?.();
    return false;
  }
}

// IndexedDB ----------------------------------------------------------------------

const DB_NAME = 'korvalle';
const DB_VERSION = 1;
const STORE = 'recentBattles';

function answer<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error ?? new Error('IndexedDB refused the request'));
  });
}

/** Settles once a transaction's writes are stored, or with why they were not (a full disk aborts it). */
function stored(tx: IDBTransaction): Promise<void> {
  return new Promise((ok, fail) => {
    tx.oncomplete = () => ok();
    tx.onerror = tx.onabort = () => fail(tx.error ?? new Error('IndexedDB gave the writes up'));
  });
}

/** The page's shelf: the object store "recentBattles" of the database "korvalle". */
export async function indexedDbShelf(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<BattleShelf> {
  if (!factory) throw new Error('this browser has no IndexedDB');
  const request = factory.open(DB_NAME, DB_VERSION);
  request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'id', autoIncrement: true });
  const db = await answer(request);
  // A page of a later build that needs another layout gets its way; this page's calls then fail.
  db.onversionchange = () => db.close();
  const store = (mode: IDBTransactionMode) => db.transaction(STORE, mode);
  return {
    async add(battle) {
      const tx = store('readwrite');
      const [id] = await Promise.all([answer(tx.objectStore(STORE).add(battle)), stored(tx)]);
      return id as number;
    },
    all: () => answer(store('readonly').objectStore(STORE).getAll()) as Promise<KeptBattle[]>,
    get: (id) => answer(store('readonly').objectStore(STORE).get(id)) as Promise<KeptBattle | undefined>,
    async remove(id) {
      const tx = store('readwrite');
      await Promise.all([answer(tx.objectStore(STORE).delete(id)), stored(tx)]);
    },
  };
}

let page: RecentBattles | null = null;

/** The page's recent battles, in IndexedDB. */
export function pageBattles(): RecentBattles {
  page ??= new RecentBattles(() => indexedDbShelf());
  return page;
}
