/**
 * Expiry of a JWT access token in milliseconds since 1970, or 0 (a refresh is due) when
 * the token carries none. JWT payloads are Base64url: "-" and "_" stand for "+" and "/",
 * and padding is usually left off.
 */
export function tokenExpiryMs(token: string | null): number {
  const payload = token?.split('.')[1];
  if (!payload) return 0;
  try {
    const base64 = payload.replace(/-/g, '+').replace(/_/g, '/');
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
    const claims = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(padded), (c) => c.charCodeAt(0))));
    return typeof claims?.exp === 'number' ? claims.exp * 1000 : 0;
  } catch {
    return 0;
  }
}
