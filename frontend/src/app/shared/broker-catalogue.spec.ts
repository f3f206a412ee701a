import { describe, expect, it } from 'vitest';
import { BROKER_CATALOGUE, brokerColor, brokerInitials, findBroker, resolveAccountBroker } from './broker-catalogue';

describe('broker catalogue', () => {
  it('holds 31 brokers with unique ids, Tradovate first', () => {
    expect(BROKER_CATALOGUE).toHaveLength(31);
    expect(new Set(BROKER_CATALOGUE.map((entry) => entry.id)).size).toBe(31);
    expect(BROKER_CATALOGUE[0].id).toBe('tradovate');
    expect(findBroker('fidelity')?.readOnly).toBe(true);
    expect(findBroker('etrade')?.readOnly).toBeUndefined();
    expect(findBroker('nope')).toBeUndefined();
  });

  it.each([
    ['longest name prefix', 'snaptrade', 'Robinhood Individual 5XY1234', 'ABCDEFGHIJ', { brokerId: 'robinhood', label: 'Robinhood Individual', number: '5XY1234' }],
    ['trailing N/A removed', 'snaptrade', 'Fidelity N/A', 'ABCDEFGHIJ', { brokerId: 'fidelity', label: 'Fidelity', number: 'ABCDEFGH' }],
    ['no digit in the last word', 'snaptrade', 'Wells Fargo Brokerage', '12', { brokerId: 'wells-fargo', label: 'Wells Fargo Brokerage', number: '12' }],
    ['a name containing the key', 'snaptrade', 'Trad 7788', 'X', { brokerId: 'tradovate', label: 'Trad', number: '7788' }],
    ['a short key without match', 'snaptrade', 'TD 12', 'X', { brokerId: 'snaptrade', label: 'TD', number: '12' }],
    ['a title of N/A only', 'snaptrade', 'n/a', 'ABC', { brokerId: 'snaptrade', label: 'SnapTrade', number: 'ABC' }],
    ['a direct broker', 'tradovate', 'Main', '991', { brokerId: 'tradovate', label: 'Tradovate', number: '991' }],
    ['an unknown direct broker', 'acme', 'Main', '5', { brokerId: 'acme', label: 'acme', number: '5' }],
    ['a SnapTrade account without title', 'snaptrade', null, '5', { brokerId: 'snaptrade', label: 'snaptrade', number: '5' }],
  ])('resolveAccountBroker: %s', (_name, broker, title, number, expected) => {
    expect(resolveAccountBroker(broker, title, number)).toEqual(expected);
  });

  it.each([
    ['E*TRADE', 'ET'],
    ['Interactive Brokers', 'IB'],
    ['tastytrade', 'TA'],
    ['U.S. Bank', 'US'],
    ['', '?'],
    ['(*)', '?'],
  ])('brokerInitials(%j) is %s', (name, initials) => {
    expect(brokerInitials(name)).toBe(initials);
  });

  it('brokerColor hashes the name into the palette', () => {
    expect(brokerColor('')).toBe('#2563eb');
    expect(brokerColor('a')).toBe('#0f766e');
    // The running hash wraps at 2^32 long before the end of this name.
    expect(brokerColor('Interactive Brokers')).toBe('#c2410c');
  });
});
