import { describe, expect, it } from 'vitest';
import { normalizeConnection } from './cloud-connection';

describe('normalizeConnection', () => {
  it('fills defaults for an empty entry', () => {
    expect(normalizeConnection({})).toEqual({
      id: '',
      credentialId: null,
      broker: '',
      accountNumber: '',
      title: null,
      connected: false,
      demo: false,
      independent: false,
      lockedUntil: null,
      balance: null,
      pnl: null,
      currency: null,
    });
  });

  it('reads a full entry', () => {
    const connection = normalizeConnection({
      id: 42,
      credential_id: 7,
      broker: 'oanda',
      account_number: '001-1',
      name: 'Main',
      is_connected: true,
      independent: true,
      locked_until: '2026-03-10T22:00:00Z',
      balance: 1000.5,
      daily_pnl: -20,
      currency: ' usd ',
    });
    expect(connection).toMatchObject({ id: '42', credentialId: '7', accountNumber: '001-1', title: 'Main', connected: true, independent: true });
    expect(connection).toMatchObject({ lockedUntil: Date.parse('2026-03-10T22:00:00Z'), balance: 1000.5, pnl: -20, currency: 'USD' });
  });

  it.each([
    [{ environment: '  Practice ' }, true],
    [{ name: 'Paper Trading 1' }, true],
    [{ name: 'Paperless' }, false],
    [{ environment: 'live', name: 'my paper acct' }, true],
    [{ environment: 'SANDBOX' }, true],
  ])('demo of %j is %s', (raw, demo) => {
    expect(normalizeConnection(raw).demo).toBe(demo);
  });

  it.each([
    [{ isConnected: true }, true],
    [{ connection_status: 'connected' }, true],
    [{ is_connected: 'true' }, false],
  ])('connected of %j is %s', (raw, connected) => {
    expect(normalizeConnection(raw).connected).toBe(connected);
  });

  it.each([
    ['US$', null],
    [840, null],
    ['eur', 'EUR'],
  ])('currency %j gives %s', (currency, expected) => {
    expect(normalizeConnection({ currency }).currency).toBe(expected);
  });

  it('reads the camelCase account number and keeps an unreadable release time as not-a-number', () => {
    expect(normalizeConnection({ accountNumber: 'A1' }).accountNumber).toBe('A1');
    expect(normalizeConnection({ locked_until: '' }).lockedUntil).toBeNull();
    expect(normalizeConnection({ locked_until: 'later' }).lockedUntil).toBeNaN();
  });
});
