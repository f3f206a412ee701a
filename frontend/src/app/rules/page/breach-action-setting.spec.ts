import { TestBed } from '@angular/core/testing';
import { describe, expect, it } from 'vitest';
import { BreachAction } from '../../core/daemon/daemon-protocol';
import { BreachActionSettingComponent } from './breach-action-setting.component';

describe('BreachActionSettingComponent', () => {
  function create(value: BreachAction, disabled = false) {
    const fixture = TestBed.createComponent(BreachActionSettingComponent);
    fixture.componentRef.setInput('value', value);
    fixture.componentRef.setInput('disabled', disabled);
    fixture.detectChanges();
    const reported: BreachAction[] = [];
    fixture.componentInstance.valueChange.subscribe((action) => reported.push(action));
    return { setting: fixture.componentInstance, reported, fixture };
  }

  it('reports close only with consent, and "wait" clears the consent', () => {
    const { setting, reported } = create('wait_until_flat');
    expect(setting.consent()).toBe(false);
    setting.chooseClose();
    setting.consent.set(true);
    setting.chooseClose();
    setting.chooseWait();
    expect(reported).toEqual(['close_then_block', 'wait_until_flat']);
    expect(setting.consent()).toBe(false);
  });

  it('takes the consent from the value, keeps close when the box is unticked, and reports nothing while disabled', () => {
    const { setting, reported, fixture } = create('close_then_block');
    expect(setting.consent()).toBe(true);
    setting.consent.set(false);
    expect(reported).toEqual([]);
    fixture.componentRef.setInput('disabled', true);
    fixture.detectChanges();
    setting.chooseWait();
    setting.chooseClose();
    expect(reported).toEqual([]);
    expect(setting.consent()).toBe(true);
  });
});
