import { describe, expect, it } from 'vitest';
import { tokenExpiryMs } from './token-expiry';

const base64url = (text: string) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
const jwt = (claims: object) => `${base64url('{"alg":"HS256"}')}.${base64url(JSON.stringify(claims))}.sig`;

describe('tokenExpiryMs', () => {
  // "~~~" and "???" encode to "fn5-" and "Pz8_": payloads whose Base64url differs from standard Base64.
  const urlSafePayload = jwt({ sub: '~~~???', exp: 1_900_000_000 });

  it('decodes a Base64url payload holding "-" and "_"', () => {
    expect(urlSafePayload.split('.')[1]).toMatch(/[-_]/);
    expect(tokenExpiryMs(urlSafePayload)).toBe(1_900_000_000_000);
  });

  it.each([
    ['a plain token', jwt({ exp: 1_800_000_000 }), 1_800_000_000_000],
    ['a payload with padding kept', `x.${btoa('{"exp":1700000000}')}.y`, 1_700_000_000_000],
    ['a non-ASCII claim', jwt({ name: 'Zoë', exp: 1_750_000_000 }), 1_750_000_000_000],
    ['no token', null, 0],
    ['not a JWT', 'opaque-token', 0],
    ['a payload that is not JSON', 'x.bm90IGpzb24.y', 0],
    ['no exp claim', jwt({ sub: 'u1' }), 0],
    ['exp that is not a number', jwt({ exp: '1800000000' }), 0],
  ])('%s', (_name, token, expected) => {
    expect(tokenExpiryMs(token)).toBe(expected);
  });
});
