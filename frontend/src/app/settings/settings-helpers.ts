import { DaemonStatus } from '../core/daemon/daemon-protocol';

/** The device protections of the mobile host that a status reply tells of; the desktop service tells of none. */
const MOBILE_PROTECTIONS = [
  { field: 'device_admin_active', label: 'Android uninstall friction', layer: 'device_admin' },
  { field: 'vpn_consented', label: 'Android VPN blocking permission', layer: 'vpn' },
  { field: 'accessibility_enabled', label: 'Android app shield', layer: 'accessibility' },
] as const;

export interface ProtectionCheck {
  label: string;
  layer: string;
  on: boolean;
}

export function protectionChecks(status: DaemonStatus | null): ProtectionCheck[] {
  if (!status) return [];
  const fields = status as unknown as Record<string, unknown>;
  return MOBILE_PROTECTIONS.filter((row) => fields[row.field] !== undefined).map((row) => ({
    label: row.label,
    layer: row.layer,
    on: fields[row.field] === true,
  }));
}

/** "velbrook-account-YYYY-MM-DD.json" for the current UTC date. */
export function accountExportFilename(now = new Date()): string {
  return `velbrook-account-${now.toISOString().slice(0, 10)}.json`;
}
