import { ChangeDetectionStrategy, Component, ElementRef, Renderer2, effect, inject, input } from '@angular/core';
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

/** The SVG frame lucide draws every icon in; the shapes come from the icon. */
const FRAME = {
  xmlns: 'http://www.w3.org/2000/svg',
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 2,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
};

/**
 * One lucide icon drawn as inline SVG, through the renderer rather than the global document, so
 * that the build can draw it into the pages it renders in advance.
 */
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
  private readonly renderer = inject(Renderer2);

  constructor() {
    effect(() => {
      const svg = this.svgElement('svg', { ...FRAME, width: this.size(), height: this.size() });
      for (const [tag, attributes] of ICONS[this.name()]) {
        this.renderer.appendChild(svg, this.svgElement(tag, attributes));
      }
      const host = this.host.nativeElement;
      for (const drawn of Array.from(host.childNodes)) this.renderer.removeChild(host, drawn);
      this.renderer.appendChild(host, svg);
    });
  }

  private svgElement(tag: string, attributes: Record<string, string | number | undefined>): SVGElement {
    const element: SVGElement = this.renderer.createElement(tag, 'svg');
    for (const [name, value] of Object.entries(attributes)) {
      if (value !== undefined) this.renderer.setAttribute(element, name, String(value));
    }
    return element;
  }
}
