export const DEVICE_ID_KEY = 'velbrook-device-id';
/** Stands in for the device id when the page's storage cannot be used. */
export const FALLBACK_DEVICE_ID = 'desktop';

/** This installation's device id, made and stored on first use. */
export function ensureDeviceId(): string {
  try {
    const known = localStorage.getItem(DEVICE_ID_KEY);
    if (known) return known;
    const made = crypto.randomUUID();
    localStorage.setItem(DEVICE_ID_KEY, made);
    return made;
  } catch {
    return FALLBACK_DEVICE_ID;
  }
}

/** The stored device id without ever making one. */
export function storedDeviceId(): string {
  try {
    return localStorage.getItem(DEVICE_ID_KEY) || FALLBACK_DEVICE_ID;
  } catch {
    return FALLBACK_DEVICE_ID;
  }
}
