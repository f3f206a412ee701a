import { environment } from '../core/environments/environment';
import { IconName } from '../shared/icon.component';

/** Small screens navigate through a drawer. */
export const MOBILE_NAV_MODE = 'drawer';

export interface NavItem {
  label: string;
  path: string;
  icon: IconName;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { label: 'Home', path: '/app/home', icon: 'house' },
  { label: 'Brokers', path: '/app/brokers', icon: 'link' },
  { label: 'Rules', path: '/app/rules', icon: 'shield-check' },
  { label: 'Journal', path: '/app/journal', icon: 'book-open' },
  { label: 'Insights', path: '/app/insights', icon: 'chart-line' },
  { label: 'Accountability', path: '/app/partners', icon: 'users' },
];

export interface StartupUpdateStatus {
  failed?: boolean;
  currentVersion?: string;
  /** Why an offered update was not installed: its installer would refuse the installation's folder. */
  folderRefusal?: string | null;
}

export function desktopSidebarVisibilityClass(nativeMobile: boolean): string {
  return nativeMobile ? 'hidden' : 'hidden lg:flex';
}

export function mainSidebarInsetClass(collapsed: boolean, nativeMobile: boolean): string {
  if (nativeMobile) return '';
  return collapsed ? 'lg:pl-20' : 'lg:pl-64';
}

/**
 * Room for the coach outside the page while a lock offers it, so that it lies over none of the
 * page's controls, however far the page is scrolled: a strip along the window's bottom for its
 * button (which sits higher below lg), and for the open panel, where the window is wide enough
 * for both (`ROOM_BESIDE_PAGE`, 1280 px: xl), the panel's width beside the page. A narrower window
 * keeps the page's width, and a panel the trader opens there lies over it.
 */
export function coachLayoutClass(locked: boolean, panelOpen: boolean): string {
  if (!locked) return '';
  return panelOpen ? 'xl:pr-[380px]' : 'pb-36 lg:pb-24';
}

export function customerStartupUpdateMessage(
  status: StartupUpdateStatus | null | undefined,
  supportPhone = environment.supportPhone,
): string | null {
  const version = (status?.currentVersion ?? '').trim() || 'currently installed';
  if (status?.folderRefusal) {
    return (
      `${status.folderRefusal}. Version ${version} is still usable, but no update can be installed where it is. ` +
      `To receive updates, install Velbrook again into Program Files, which only administrators can change. ` +
      `If you need help, contact support at ${supportPhone}.`
    );
  }
  if (!status?.failed) return null;
  return (
    `Velbrook couldn't verify or install the latest update. Version ${version}, your last trusted version, ` +
    `is still usable. Restart Velbrook to retry. If this keeps happening, contact support at ${supportPhone}.`
  );
}
