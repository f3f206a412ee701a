import { BreachAction } from '../core/daemon/daemon-protocol';

/**
 * What happens to an open trade when a rule is broken, one wording for each choice: the setup plan
 * step, the Rules page, its plan review and the plan's approval all read this one table.
 */
export const BREACH_ACTION_TEXTS: Readonly<Record<BreachAction, string>> = {
  wait_until_flat: 'Wait until your open trade is closed, then block',
  close_then_block: 'Close my open trade, then block',
};
