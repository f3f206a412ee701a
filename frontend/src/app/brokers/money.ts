const USD = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

/** A US dollar amount ("-$1,234.50"); a missing value shows as a dash. */
export function usd(value: number | null | undefined): string {
  return value == null ? '—' : USD.format(value);
}

/** Red for a loss, green otherwise, muted when there is no figure. */
export function pnlClass(value: number | null | undefined): string {
  if (value == null) return 'text-zinc-500 dark:text-zinc-400';
  return value < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500';
}
