import { describe, expect, it } from 'vitest';
import { accountDisplayName } from './account-names';
import { AccountSnapshot } from './daemon-protocol';

const LOGIN = 'tradovate/314351a27d00f367/live';
const account = (name: string, demo: boolean, login = LOGIN): AccountSnapshot => ({ id: 7, name, balance: 0, pnl: 0, login, demo });

describe('accountDisplayName', () => {
  it.each<[string, string, AccountSnapshot[], string | undefined, string]>([
    ['the feed names the login', LOGIN, [account('A7', true)], LOGIN, 'A7 Demo'],
    ['every account of the login', LOGIN, [account('A7', false), account('A8', false), account('B1', false, 'other/1/live')], undefined, 'A7, A8'],
    ['the cloud label when the feed has none', 'A1', [], 'Main futures', 'Main futures'],
    ['a label that is the key names no one', LOGIN, [], LOGIN, 'your account'],
    ['a plain account number stands for itself', 'A1', [], undefined, 'A1'],
  ])('%s', (_name, key, feed, label, expected) => {
    expect(accountDisplayName(key, feed, label)).toBe(expected);
    expect(accountDisplayName(key, feed, label)).not.toContain('314351a27d00f367');
  });
});
