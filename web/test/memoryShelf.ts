// A shelf of kept battles for unit tests: a map in memory, numbering battles as IndexedDB's
// key generator does. `refuse` makes the named calls fail from then on, as a full disk, a
// private window or a browser without IndexedDB may.
import type { BattleShelf, KeptBattle } from '../src/recentBattles';

export type ShelfCall = keyof BattleShelf;

export function memoryShelf() {
  const battles = new Map<number, KeptBattle>();
  const refused = new Set<ShelfCall>();
  let next = 1;
  const check = (call: ShelfCall) => {
    if (refused.has(call)) throw new DOMException(`${call} refused`, 'QuotaExceededError');
  };
  const shelf: BattleShelf & { battles: typeof battles; refuse(...calls: ShelfCall[]): void; allow(): void } = {
    battles,
    refuse: (...calls) => calls.forEach((c) => refused.add(c)),
    allow: () => refused.clear(),
    async add(battle) {
      check('add');
      const id = next++;
      battles.set(id, { ...battle, id });
      return id;
    },
    async all() {
      check('all');
      // Not in the order they came: the store promises no order.
      return [...battles.values()].reverse().sort((a, b) => (a.id % 3) - (b.id % 3));
    },
    async get(id) {
      check('get');
      return battles.get(id);
    },
    async remove(id) {
      check('remove');
      battles.delete(id);
    },
  };
  return shelf;
}
