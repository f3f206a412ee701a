import { TestBed } from '@angular/core/testing';
import { describe, expect, it } from 'vitest';
import { CAPABILITY_TEXTS } from '../../shared/broker-capability';
import { PlanReviewDraftComponent } from './plan-review-draft.component';

describe('PlanReviewDraftComponent', () => {
  function render(inputs: Record<string, unknown>): HTMLElement {
    const fixture = TestBed.createComponent(PlanReviewDraftComponent);
    for (const [name, value] of Object.entries(inputs)) fixture.componentRef.setInput(name, value);
    fixture.detectChanges();
    return fixture.nativeElement as HTMLElement;
  }

  it('shows ideas it cannot turn on, with "Turn on my plan" disabled when there are no rules', () => {
    const element = render({ unsupported: [{ name: 'Max risk per trade', reason: 'Not measured yet.' }], returnToSetup: true });
    expect(element.querySelector('[data-testid="plan-unsupported"]')?.textContent).toContain('Max risk per trade: Not measured yet.');
    expect((element.querySelector('[data-testid="plan-turn-on"]') as HTMLButtonElement).disabled).toBe(true);
    expect(element.textContent).toContain('We bring you back to Setup automatically.');
    expect(element.querySelector('[data-testid="plan-capability"]')?.textContent).toContain(CAPABILITY_TEXTS.watch_only.title);
  });

  it('reports a typed value by rule id, and shows the close action only with permission', () => {
    const fixture = TestBed.createComponent(PlanReviewDraftComponent);
    fixture.componentRef.setInput('rules', [{ id: 'cooldown', name: 'Revenge Cooldown', value: 15, min: 1, max: 60, unit: 'min', reason: '' }]);
    fixture.componentRef.setInput('canClose', true);
    fixture.componentRef.setInput('breachAction', 'close_then_block');
    fixture.detectChanges();
    const changes: Array<{ id: string; value: number }> = [];
    fixture.componentInstance.valueChange.subscribe((change) => changes.push(change));
    const field = fixture.nativeElement.querySelector('#plan-draft-cooldown') as HTMLInputElement;
    field.value = '';
    field.dispatchEvent(new Event('change'));
    expect(changes).toEqual([{ id: 'cooldown', value: 0 }]);
    expect(fixture.nativeElement.textContent).toContain('You already gave permission to close open trades when you saved this plan.');
    expect(fixture.nativeElement.textContent).toContain(CAPABILITY_TEXTS.full.title);
  });
});
