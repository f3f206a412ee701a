/** Local storage scoped to one user: the key, a colon and the user id. */
export function userKey(key: string, userId: string | null | undefined): string {
  return userId ? `${key}:${userId}` : key;
}

/** Reads the user's value; a value left under the bare key by older versions moves to the user's key. */
export function readUserItem(key: string, userId: string | null | undefined): string | null {
  try {
    const own = localStorage.getItem(userKey(key, userId));
    if (own !== null || !userId) return own;
    const bare = localStorage.getItem(key);
    if (bare === null) return null;
    localStorage.setItem(userKey(key, userId), bare);
    localStorage.removeItem(key);
    return bare;
  } catch {
    return null;
  }
}

export function writeUserItem(key: string, userId: string | null | undefined, value: string): void {
  try {
    localStorage.setItem(userKey(key, userId), value);
  } catch {
    // A full or blocked storage only loses a cache the screens rebuild.
  }
}
