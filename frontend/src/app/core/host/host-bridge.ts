/** The desktop shell's command bridge, injected before any page script runs. */
export interface DesktopHostBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    DesktopHostBridge?: DesktopHostBridge;
    VbkNative?: unknown;
  }
}

export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && window.DesktopHostBridge != null;
}

export function isNativeMobileHost(): boolean {
  return typeof window !== 'undefined' && window.VbkNative != null;
}

/** Window raise, start-up update banner and protection page: desktop only, never in the mobile host. */
export function isDesktopOnlyFeatureAllowed(): boolean {
  return isDesktopHost() && !isNativeMobileHost();
}

/**
 * Calls a native command of the host. Without the desktop bridge it fails at once, so a
 * plain browser never waits on a host round trip; callers treat that like any other failure.
 */
export async function invokeHost<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = typeof window === 'undefined' ? undefined : window.DesktopHostBridge;
  if (!bridge) {
    throw new Error(`desktop host bridge is not available for command ${name}`);
  }
  return (await bridge.invoke(name, args)) as T;
}
