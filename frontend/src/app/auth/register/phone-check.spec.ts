import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { environment } from '../../core/environments/environment';
import { INVALID_PHONE_TEXT, PhoneCheck } from './phone-check';

const VALIDATE = `${environment.tarnwellApi}/phone/validate?phone=%2B15551234567`;

describe('PhoneCheck', () => {
  let check: PhoneCheck;
  let http: HttpTestingController;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [provideHttpClient(), provideHttpClientTesting(), PhoneCheck] });
    check = TestBed.inject(PhoneCheck);
    http = TestBed.inject(HttpTestingController);
  });

  const state = () => ({
    validated: check.validated(),
    valid: check.valid(),
    unchecked: check.unchecked(),
    error: check.error(),
    carrier: check.carrier(),
  });

  it.each<[string, object, object]>([
    ['usable with a carrier', { phone_valid: true, carrier: 'Acme Mobile' }, { valid: true, unchecked: false, error: null, carrier: 'Acme Mobile' }],
    ['usable, only a type', { phone_valid: true, phone_type: 'mobile' }, { valid: true, unchecked: false, error: null, carrier: 'mobile' }],
    ['usable, nothing more', { phone_valid: 1 }, { valid: true, unchecked: false, error: null, carrier: 'Verified' }],
    ['rejected', { phone_valid: false, carrier: 'Acme' }, { valid: false, unchecked: false, error: INVALID_PHONE_TEXT, carrier: null }],
  ])('the tenth digit sends the check without a token: %s', async (_name, answer, expected) => {
    check.change('555123456');
    http.expectNone(() => true);
    check.change('5551234567');
    const request = http.expectOne(VALIDATE);
    expect(request.request.headers.has('Authorization')).toBe(false);
    expect(check.validating()).toBe(true);
    request.flush(answer);
    await vi.waitFor(() => expect(check.validating()).toBe(false));
    expect(state()).toEqual({ validated: true, ...expected });
    // Leaving the field with the same digits asks nothing again and keeps the result.
    await check.validate();
    http.expectNone(VALIDATE);
    expect(state()).toEqual({ validated: true, ...expected });
  });

  it('accepts the number unchecked when the check cannot be made, and checks again after a change', async () => {
    check.change('(555) 123-4567');
    http.expectOne(VALIDATE).flush('down', { status: 503, statusText: 'Unavailable' });
    await vi.waitFor(() => expect(check.validating()).toBe(false));
    expect(state()).toEqual({ validated: true, valid: true, unchecked: true, error: null, carrier: null });
    check.change('(555) 123-456');
    expect(state()).toEqual({ validated: false, valid: false, unchecked: false, error: null, carrier: null });
    await check.validate();
    expect(state()).toEqual({ validated: true, valid: false, unchecked: false, error: 'Enter a 10-digit US phone number.', carrier: null });
    http.verify();
  });
});
