import { describe, expect, it } from 'vitest';
import { DaemonStatus } from '../core/daemon/daemon-protocol';
import { accountExportFilename, protectionChecks } from './settings-helpers';

const status = (fields: Record<string, unknown>) => ({ type: 'status', brokers: [], ...fields }) as unknown as DaemonStatus;

describe('settings helpers', () => {
  it.each([
    ['no status', null, []],
    ['the desktop service', status({ enforcing: true }), []],
    ['VPN permission missing', status({ vpn_consented: false }), [{ label: 'Android VPN blocking permission', layer: 'vpn', on: false }]],
    [
      'all three, in their order',
      status({ accessibility_enabled: true, vpn_consented: true, device_admin_active: false }),
      [
        { label: 'Android uninstall friction', layer: 'device_admin', on: false },
        { label: 'Android VPN blocking permission', layer: 'vpn', on: true },
        { label: 'Android app shield', layer: 'accessibility', on: true },
      ],
    ],
  ])('protection rows for %s', (_, reply, rows) => {
    expect(protectionChecks(reply)).toEqual(rows);
  });

  it('names the export after the UTC date', () => {
    expect(accountExportFilename(new Date('2026-12-31T23:30:00-05:00'))).toBe('velbrook-account-2027-01-01.json');
  });
});
