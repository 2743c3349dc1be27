// Page storage stand-ins for unit tests: one that keeps items in memory, and one that
// refuses every call, as a private window or a full disk may.

export function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

const denied = (): never => {
  throw new Error('denied');
};

export const refusingStore = { getItem: denied, setItem: denied, removeItem: denied };
