import { describe, expect, it } from 'vitest';
import { BrokerGroupStatus, DaemonStatus } from '../core/daemon/daemon-protocol';
import { formatCountdown, grantsLine, lockCountdown, lockSubtitle, lockTitle, lockedTitle } from './lock-texts';

const NOW = 1_800_000_000_000;

function statusWith(groups: Array<Partial<BrokerGroupStatus>>): DaemonStatus {
  return { brokers: groups as BrokerGroupStatus[] } as DaemonStatus;
}

describe('lock texts', () => {
  it.each([
    [3, '3 accounts locked'],
    [1, '1 account locked'],
    [0, '0 accounts locked'],
  ])('banner title for %d', (count, expected) => expect(lockedTitle(count)).toBe(expected));

  it.each([
    [15_125_000, '4 h 12 min'],
    [3_725_000, '1 h 2 min'],
    [65_000, '1 min 5 s'],
    [5_000, '5 s'],
    [5_999, '5 s'],
    [0, null],
    [-1_000, null],
  ])('countdown of %d ms', (ms, expected) => expect(formatCountdown(ms)).toBe(expected));

  it('takes the earliest breach release of the service before the cloud, and the cloud once it has passed', () => {
    const service = statusWith([
      { breach_locked: true, release_at: NOW / 1000 + 120 },
      { breach_locked: true, release_at: NOW / 1000 + 65 },
      { breach_locked: false, release_at: NOW / 1000 + 5 },
      { breach_locked: true, release_at: 0 },
    ]);
    const cloud = new Date(NOW + 3_725_000);
    expect(lockCountdown(service, cloud, NOW)).toBe('1 min 5 s');
    expect(lockCountdown(service, cloud, NOW + 200_000)).toBe('58 min 45 s');
    expect(lockCountdown(null, null, NOW)).toBeNull();
  });

  it.each([
    ['schedule', null, 'Outside your allowed trading hours', 'Opens automatically when your allowed trading hours begin'],
    ['breach', null, 'Trading is locked', 'Unlocks at the next trading reset (5:00 PM ET)'],
    [null, '5 s', 'Trading is locked', 'Unlocks automatically in 5 s'],
  ])('reason %s with countdown %s', (reason, countdown, title, subtitle) => {
    expect(lockTitle(reason)).toBe(title);
    expect(lockSubtitle(reason, countdown)).toBe(subtitle);
  });

  it.each<[unknown, string | null]>([
    [null, 'This lock releases automatically. There is no self-serve unlock.'],
    [1, '1 early unlock remaining — ever. Spend them wisely.'],
    [2, '2 early unlocks remaining — ever. Spend them wisely.'],
    [0, 'No early unlocks remaining. This lock will only release on its schedule.'],
    [-1, null],
    [undefined, null],
  ])('grants line for %s', (grants, expected) => expect(grantsLine(grants)).toBe(expected));
});
