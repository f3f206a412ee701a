/** The look of a text field, red once its message shows. */
export function fieldClass(invalid: boolean): string {
  const border = invalid ? 'border-red-500' : 'border-zinc-300 dark:border-zinc-700';
  return `w-full rounded-lg border px-3 py-2 dark:bg-zinc-900 ${border}`;
}

export const PRIMARY_BUTTON =
  'flex w-full items-center justify-center gap-2 rounded-lg bg-orange-700 px-4 py-2 font-medium text-white disabled:opacity-60';

export const failureOr = (failure: unknown, fallback: string): string => {
  const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
  return message || fallback;
};
