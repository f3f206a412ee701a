import { StartupUpdateStatus } from './shell-layout';

/** The last refusal of the installation's folder that the trader was told. */
export const TOLD_UPDATE_REFUSAL_KEY = 'velbrook-told-update-refusal';

/**
 * The status as the banner takes it: an update the installation's folder refuses is told once,
 * so a refusal already told is left out and a new one is remembered as told. Storage that cannot
 * be used remembers nothing, and the refusal is told.
 */
export function tellRefusalOnce(status: StartupUpdateStatus | null | undefined): StartupUpdateStatus | null | undefined {
  const refusal = status?.folderRefusal;
  if (!refusal) return status;
  try {
    if (localStorage.getItem(TOLD_UPDATE_REFUSAL_KEY) === refusal) return { ...status, folderRefusal: null };
    localStorage.setItem(TOLD_UPDATE_REFUSAL_KEY, refusal);
  } catch {
    // Told again at the next start rather than never.
  }
  return status;
}
