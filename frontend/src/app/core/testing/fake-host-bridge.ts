import { vi } from 'vitest';

export type HostHandler = (name: string, args: Record<string, unknown>) => unknown;

/** Installs a desktop host bridge whose commands answer through `handle`; a thrown text rejects. */
export function installHostBridge(handle: HostHandler) {
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => handle(name, args));
  window.DesktopHostBridge = { invoke };
  return invoke;
}

export function removeHostBridge(): void {
  delete window.DesktopHostBridge;
}
