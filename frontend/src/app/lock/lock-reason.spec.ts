import { describe, expect, it } from 'vitest';
import { customerLockReason, isRuleBreak } from './lock-reason';

describe('customerLockReason', () => {
  it.each([
    ['max_trades', 'Max daily trades limit reached'],
    ['max_contracts', 'Maximum position size reached'],
    ['max_contracts_symbol', 'Maximum position size reached'],
    ['weekly_loss', 'Weekly loss limit reached'],
    ['WEEKLY_PROFIT_TARGET', 'Weekly profit target reached'],
    ['daily_loss', 'Daily loss limit reached'],
    ['  Daily Loss limit hit  ', 'Daily loss limit reached'],
    ['profit_target', 'Daily profit target reached'],
    ['max_consecutive_losses', 'Consecutive loss limit reached'],
    ['Max losses today', 'Consecutive loss limit reached'],
    ['cooldown', 'Trading cooldown is active'],
    ['revenge trade', 'Trading cooldown is active'],
    ['schedule', 'Trading schedule restriction is active'],
    ['outside trading hours', 'Trading schedule restriction is active'],
    ['Manual block from dashboard', 'Manual protection lock is active'],
    ['panic button', 'Manual protection lock is active'],
    ['max_open_positions', 'A protection rule was triggered'],
    ['psi_below', 'A protection rule was triggered'],
    ['Desktop local lock', 'A protection rule was triggered'],
    ['', 'A protection rule was triggered'],
    [null, 'A protection rule was triggered'],
  ])('%s reads %s', (reason, label) => {
    expect(customerLockReason(reason)).toBe(label);
  });
});

describe('isRuleBreak', () => {
  it.each<[string | null, boolean]>([
    ['daily_loss', true],
    [null, true],
    ['schedule', false],
    ['panic button', false],
  ])('%s: %s', (reason, expected) => expect(isRuleBreak(reason)).toBe(expected));
});
