import { BreachAction } from '../core/daemon/daemon-protocol';

/**
 * What happens to an open trade when a rule is broken, one wording for each choice: the setup plan
 * step, the Rules page, its plan review and the plan's approval all read this one table.
 */
export const BREACH_ACTION_TEXTS: Readonly<Record<BreachAction, string>> = {
  wait_until_flat: 'Wait until your open trade is closed, then block',
  close_then_block: 'Close my open trade, then block',
};

/** The box that permits closing an open trade, worded once for the setup plan step, the Rules page and its plan review. */
export const CLOSE_PERMISSION_TEXT = 'I give Velbrook permission to close my open trade when a rule is broken.';
