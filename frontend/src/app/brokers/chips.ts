import { ConnectionLabel } from './list/connection-rows';

const CHIP = 'whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium';

/** Locked red, Degraded amber, Connected green. */
export const STATUS_CHIP_CLASS: Record<ConnectionLabel, string> = {
  Locked: `${CHIP} bg-red-100 text-red-700 dark:bg-red-950 dark:text-red-200`,
  Degraded: `${CHIP} bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200`,
  Connected: `${CHIP} bg-green-100 text-green-700 dark:bg-green-950 dark:text-green-200`,
};

/** "Demo" amber, "Live" green. */
export function demoChipClass(demo: boolean): string {
  return demo
    ? `${CHIP} bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200`
    : `${CHIP} bg-green-100 text-green-700 dark:bg-green-950 dark:text-green-200`;
}
