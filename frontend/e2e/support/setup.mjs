// What the setup wizard's steps read from the fake cloud: one watched Tradovate account with its
// history import, and the protection plan built from it.
export const SOURCE = { broker: 'tradovate', label: 'Main', account: 'A1', currency: 'USD', connected: true, enforcementMode: 'observe', eligibleTrades: 40 };

export const importOf = (status) => ({
  success: true,
  data: {
    status,
    progress: {
      checkedAt: '2026-12-14T14:31:05Z', sources: [SOURCE], currencies: [{ currency: 'USD', eligibleTrades: 40 }],
      eligibleTrades: 40, sessions: 12, ineligibleRows: 2, firstTradeAt: '2026-10-01T15:00:00Z', lastTradeAt: '2026-12-12T20:00:00Z',
      evidence: 'sufficient', missingSources: [],
    },
  },
});

export const PLAN = {
  id: 'plan-1', version: 2, kind: 'personal', title: 'Your calm plan', message: 'Built from 40 closed trades.',
  scope: { broker: 'tradovate', account: 'A1', currency: 'USD', enforcementMode: 'observe' },
  period: { from: '2026-10-01T15:00:00Z', to: '2026-12-12T20:00:00Z' },
  weaknesses: [{ id: 'w1', title: 'Trading after losses', message: 'You traded fast after 3 losses.', period: null }],
  rules: [
    { id: 'max_trades', value: 6, scope: { broker: 'tradovate', account: 'A1', currency: 'USD', enforcementMode: 'observe' },
      breachAction: 'close_then_block', reason: 'Most losses came after the sixth trade.', evidence: { eligibleTrades: 40, sessions: 12, triggerOpportunities: 5 } },
  ],
};
