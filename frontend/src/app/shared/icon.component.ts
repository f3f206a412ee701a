import { ChangeDetectionStrategy, Component, ElementRef, effect, inject, input } from '@angular/core';
import {
  BookOpen,
  ChartLine,
  ChevronsLeft,
  ChevronsRight,
  Clock,
  CircleAlert,
  CircleCheck,
  Flame,
  House,
  IconNode,
  LifeBuoy,
  Link,
  Lock,
  LogOut,
  Menu,
  MessageCircle,
  Scale,
  Send,
  Settings,
  Shield,
  ShieldCheck,
  Trash2,
  TriangleAlert,
  Users,
  X,
  createElement,
} from 'lucide';

// Only the icons the page draws are imported, so the bundle carries no unused glyphs.
const ICONS = {
  'circle-check': CircleCheck,
  'circle-alert': CircleAlert,
  'triangle-alert': TriangleAlert,
  'book-open': BookOpen,
  'chart-line': ChartLine,
  'chevrons-left': ChevronsLeft,
  'chevrons-right': ChevronsRight,
  clock: Clock,
  flame: Flame,
  house: House,
  'life-buoy': LifeBuoy,
  link: Link,
  lock: Lock,
  'log-out': LogOut,
  menu: Menu,
  'message-circle': MessageCircle,
  scale: Scale,
  send: Send,
  settings: Settings,
  shield: Shield,
  'shield-check': ShieldCheck,
  'trash-2': Trash2,
  users: Users,
  x: X,
} satisfies Record<string, IconNode>;

export type IconName = keyof typeof ICONS;

/** One lucide icon drawn as inline SVG. */
@Component({
  selector: 'app-icon',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-flex shrink-0', 'aria-hidden': 'true' },
  template: '',
})
export class IconComponent {
  readonly name = input.required<IconName>();
  readonly size = input(20);
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);

  constructor() {
    effect(() => {
      const svg = createElement(ICONS[this.name()], { width: this.size(), height: this.size() });
      this.host.nativeElement.replaceChildren(svg);
    });
  }
}
