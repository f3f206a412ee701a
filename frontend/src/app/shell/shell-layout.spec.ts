import { describe, expect, it } from 'vitest';
import {
  NAV_ITEMS,
  coachLayoutClass,
  customerStartupUpdateMessage,
  desktopSidebarVisibilityClass,
  mainSidebarInsetClass,
} from './shell-layout';
import { userDisplayName, userInitial } from './user-display';

describe('shell layout helpers', () => {
  it('lists the six entries in order', () => {
    expect(NAV_ITEMS.map((item) => `${item.label} ${item.path}`)).toEqual([
      'Home /app/home',
      'Brokers /app/brokers',
      'Rules /app/rules',
      'Journal /app/journal',
      'Insights /app/insights',
      'Accountability /app/partners',
    ]);
  });

  it.each([
    [false, false, 'hidden lg:flex', 'lg:pl-64'],
    [true, false, 'hidden lg:flex', 'lg:pl-20'],
    [false, true, 'hidden', ''],
  ])('collapsed %s, mobile host %s', (collapsed, mobile, sidebar, inset) => {
    expect(desktopSidebarVisibilityClass(mobile)).toBe(sidebar);
    expect(mainSidebarInsetClass(collapsed, mobile)).toBe(inset);
  });

  it.each([
    [true, true, 'xl:pr-[380px]'],
    [true, false, 'pb-36 lg:pb-24'],
    [false, true, ''],
    [false, false, ''],
  ])('coach room while locked %s and open %s', (locked, open, expected) => {
    expect(coachLayoutClass(locked, open)).toBe(expected);
  });

  it.each([
    [{ failed: true, currentVersion: ' 2.4.1 ' }, 'Version 2.4.1, your last'],
    [{ failed: true, currentVersion: '' }, 'Version currently installed, your last'],
    [{ failed: true }, 'Version currently installed, your last'],
  ])('update banner for %j', (status, fragment) => {
    const text = customerStartupUpdateMessage(status, '555-0100');
    expect(text).toContain(fragment);
    expect(text).toMatch(/^Velbrook couldn't verify or install the latest update\. /);
    expect(text).toMatch(/ Restart Velbrook to retry\. If this keeps happening, contact support at 555-0100\.$/);
  });

  it.each([
    [{ failed: false, currentVersion: '2.4.1', folderRefusal: 'Velbrook 2.5.0 cannot be installed in D:\\V: why' }],
    [{ failed: true, currentVersion: '2.4.1', folderRefusal: 'Velbrook 2.5.0 cannot be installed in D:\\V: why' }],
  ])('a refused folder says what to do, whatever else failed: %j', (status) => {
    expect(customerStartupUpdateMessage(status, '555-0100')).toBe(
      'Velbrook 2.5.0 cannot be installed in D:\\V: why. Version 2.4.1 is still usable, but no update can be installed ' +
        'where it is. To receive updates, install Velbrook again into Program Files, which only administrators can ' +
        'change. If you need help, contact support at 555-0100.',
    );
  });

  it.each([[{ failed: false, currentVersion: '2.4.1' }], [{ failed: false, folderRefusal: null }], [null], [{}]])(
    'no banner for %j',
    (status) => {
      expect(customerStartupUpdateMessage(status)).toBeNull();
    },
  );
});

describe('user texts', () => {
  it.each([
    [{ name: 'dana', display_name: 'D', email: 'x@y.z' }, 'dana', 'D'],
    [{ display_name: 'Dee', email: 'x@y.z' }, 'Dee', 'D'],
    [{ email: 'sam@example.com' }, 'sam@example.com', 'S'],
    [null, 'Account', 'U'],
    [{}, 'Account', 'U'],
  ])('%j', (user, name, initial) => {
    expect(userDisplayName(user)).toBe(name);
    expect(userInitial(user)).toBe(initial);
  });
});
