import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHostBridge, removeHostBridge } from '../core/testing/fake-host-bridge';
import { HARDWARE_BACK_EVENT, MobileNavDrawerComponent } from './mobile-nav-drawer.component';
import { openHelpPage } from './sidebar-user-menu.component';

const HELP = 'https://velbrook.com/help';

describe('openHelpPage', () => {
  afterEach(() => {
    removeHostBridge();
    vi.restoreAllMocks();
  });

  it('asks the desktop host once and opens no tab', async () => {
    const invoke = installHostBridge(() => null);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openHelpPage(HELP);
    expect(invoke.mock.calls).toEqual([['open_url', { url: HELP }]]);
    expect(open).not.toHaveBeenCalled();
  });

  it('opens a new tab without a link back when the host fails or is absent', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const tabs = [{ opener: window }, { opener: window }] as unknown as Window[];
    const open = vi.spyOn(window, 'open').mockReturnValueOnce(tabs[0]).mockReturnValueOnce(tabs[1]);
    installHostBridge(() => {
      throw 'open browser: no browser';
    });
    await openHelpPage(HELP);
    removeHostBridge();
    await openHelpPage(HELP);
    expect(open.mock.calls).toEqual([
      [HELP, '_blank'],
      [HELP, '_blank'],
    ]);
    expect(tabs.map((tab) => tab.opener)).toEqual([null, null]);
  });
});

describe('MobileNavDrawerComponent', () => {
  beforeEach(() => TestBed.configureTestingModule({ providers: [provideRouter([])] }));

  async function openDrawer() {
    const fixture = TestBed.createComponent(MobileNavDrawerComponent);
    await fixture.whenStable();
    (fixture.nativeElement.querySelector('[data-testid="drawer-open"]') as HTMLButtonElement).click();
    await fixture.whenStable();
    return fixture;
  }

  it('takes Escape and the hardware back signal only while open, and gives the focus back to the menu button', async () => {
    const fixture = await openDrawer();
    const drawer = fixture.componentInstance;
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    document.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(drawer.open()).toBe(false);
    await fixture.whenStable();
    expect(document.activeElement).toBe(fixture.nativeElement.querySelector('[data-testid="drawer-open"]'));

    const backWhileClosed = new Event(HARDWARE_BACK_EVENT, { cancelable: true });
    window.dispatchEvent(backWhileClosed);
    expect(backWhileClosed.defaultPrevented).toBe(false);
    const escapeWhileClosed = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    document.dispatchEvent(escapeWhileClosed);
    expect(escapeWhileClosed.defaultPrevented).toBe(false);

    drawer.open.set(true);
    const back = new Event(HARDWARE_BACK_EVENT, { cancelable: true });
    window.dispatchEvent(back);
    expect(back.defaultPrevented).toBe(true);
    expect(drawer.open()).toBe(false);
  });

  it('lists the six entries, then Settings, Help as a telephone link and Account', async () => {
    const fixture = await openDrawer();
    const links = [...fixture.nativeElement.querySelectorAll('nav a')] as HTMLAnchorElement[];
    expect(links.map((link) => link.textContent?.trim())).toEqual([
      'Velbrook',
      'Home',
      'Brokers',
      'Rules',
      'Journal',
      'Insights',
      'Accountability',
      'Settings',
      'Help',
      'Account',
    ]);
    expect(links[8].getAttribute('href')).toMatch(/^tel:/);
    expect(links[9].getAttribute('href')).toBe('/app/settings?section=account');
  });
});
