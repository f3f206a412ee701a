// The guest pages against the fake cloud: sign-up with its checked form, phone check and
// referral code, sign-in, verification by code, the e-mail link landing page and the
// three-step password recovery.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, signIn, texts, TRADER, useWorld, waitFor, waitForPath } from './support/harness.mjs';

/** A whole new page load, also when only the address fragment differs from the current one. */
async function load(page, url) {
  await page.goto('about:blank');
  await page.goto(url);
}

describe('sign-in, sign-up, verification and recovery pages', () => {
  const world = useWorld();

  const requestsTo = async (method, path) =>
    (await world.cloud.requests()).filter((entry) => entry.method === method && entry.path === path);

  /** Tokens the fake honours, as a cloud reply that signs the user in would carry them. */
  async function issuedTokens() {
    const reply = await fetch(`${world.cloudOrigin}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(TRADER),
    });
    return reply.json();
  }

  async function fillRegistration(page, phoneDigits) {
    await page.getByTestId('register-name').fill('  New Trader ');
    await page.getByTestId('register-email').fill(' new@example.com ');
    await page.getByTestId('register-phone').pressSequentially(phoneDigits);
    await page.getByTestId('register-password').fill('long enough');
    await page.getByTestId('register-terms').check();
  }

  it('shows the five messages on an empty submit, checks the phone without a token and signs up with a valid referral', async () => {
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/register?ref=friend_2024`);
    await page.getByTestId('register-submit').click();
    assert.deepEqual(await texts(page.getByTestId('field-error')), [
      'Enter your full name.',
      'Enter your email.',
      'Enter a 10-digit US phone number.',
      'Enter a password.',
      'Accept the Terms of Service and Privacy Policy.',
    ]);
    assert.equal((await requestsTo('POST', '/auth/register')).length, 0);

    await world.cloud.script({ method: 'GET', path: '/phone/validate', status: 200, body: { phone_valid: true, carrier: 'Acme Mobile' } });
    const phone = page.getByTestId('register-phone');
    await phone.pressSequentially('555');
    assert.equal(await phone.inputValue(), '(555) ');
    await phone.pressSequentially('x12345');
    assert.equal(await phone.inputValue(), '(555) 123-45');
    await phone.pressSequentially('6799');
    assert.equal(await phone.inputValue(), '(555) 123-4567');
    await page.getByTestId('phone-carrier').waitFor();
    assert.equal(await page.getByTestId('phone-carrier').innerText(), 'Valid phone (Acme Mobile)');
    const [check] = await requestsTo('GET', '/phone/validate');
    assert.equal(check.query, '?phone=%2B15551234567');
    assert.equal(check.authorization, null);
    await screenshot(page, 'register');

    await page.getByTestId('register-name').fill('  New Trader ');
    await page.getByTestId('register-email').fill(' new@example.com ');
    await page.getByTestId('register-password').fill('long enough');
    await page.getByTestId('register-terms').check();
    await world.cloud.script({ method: 'POST', path: '/auth/register', status: 200, body: { message: 'check your mail' } });
    await page.getByTestId('register-submit').click();
    await waitForPath(page, '/verify-email');
    assert.equal(await page.getByTestId('verify-address').innerText(), 'new@example.com');
    const [registration] = await requestsTo('POST', '/auth/register');
    assert.deepEqual(registration.body, {
      email: 'new@example.com',
      password: 'long enough',
      name: 'New Trader',
      phone: '(555) 123-4567',
      referral_code: 'friend_2024',
    });
    await page.close();
  });

  it('signs up without a referral that breaks its pattern, and with an unreachable phone check', async () => {
    for (const ref of ['1234567', 'x'.repeat(65), 'friend.2024']) {
      await world.cloud.clearLog();
      const page = await world.newPage();
      await page.goto(`${world.siteOrigin}/register?ref=${ref}`);
      // The fake answers the unscripted, tokenless phone check with 401: the number is accepted
      // but not shown as verified.
      await fillRegistration(page, '5551234567');
      await page.getByTestId('phone-unchecked').waitFor();
      assert.equal(await page.getByTestId('phone-unchecked').innerText(), "We couldn't check this number right now. You can still sign up with it.");
      assert.equal(await page.getByTestId('phone-indicator').innerText(), '');
      assert.ok((await requestsTo('GET', '/phone/validate')).length >= 1);
      await world.cloud.script({ method: 'POST', path: '/auth/register', status: 400, body: { message: 'Email already registered' } });
      await page.getByTestId('register-submit').click();
      await page.getByTestId('register-error').waitFor();
      assert.equal(await page.getByTestId('register-error').innerText(), 'Email already registered');
      const [registration] = await requestsTo('POST', '/auth/register');
      assert.equal('referral_code' in registration.body, false, `ref ${ref}`);
      await page.close();
    }
  });

  it('names a server out of reach or failed, and gives a refusal its reason, on sign-in and sign-up', async () => {
    const forms = [
      {
        path: '/login',
        route: '/auth/login',
        fill: async (page) => {
          await page.getByTestId('login-email').fill(TRADER.email);
          await page.getByTestId('login-password').fill(TRADER.password);
        },
        submit: 'login-submit',
        error: 'login-error',
        unexplained: 'Invalid email or password',
      },
      {
        path: '/register',
        route: '/auth/register',
        fill: async (page) => {
          await fillRegistration(page, '5551234567');
          await page.getByTestId('phone-unchecked').waitFor();
        },
        submit: 'register-submit',
        error: 'register-error',
        unexplained: 'Failed to create account',
      },
    ];
    // Neighbours expect different texts, so each text on screen is the answer to its own submit.
    const answers = [
      ['out of reach', null, "Velbrook can't reach its server. Check your internet connection and try again."],
      ['failed, with its own error page', { status: 502, body: '<html><body>Bad Gateway</body></html>' }, 'The Velbrook server ran into a problem. Please try again in a few minutes.'],
      ['refused with a reason', { status: 429, body: { message: 'Too many attempts. Wait a minute.' } }, 'Too many attempts. Wait a minute.'],
      ['failed, with a technical message', { status: 500, body: { message: 'db pool exhausted' } }, 'The Velbrook server ran into a problem. Please try again in a few minutes.'],
      ['refused without a reason', { status: 403, body: {} }, null],
    ];
    for (const form of forms) {
      const page = await world.newPage();
      await page.goto(`${world.siteOrigin}${form.path}`);
      await form.fill(page);
      for (const [name, answer, expected] of answers) {
        const url = `${world.cloudOrigin}/api/v1${form.route}`;
        if (answer) await world.cloud.script({ method: 'POST', path: form.route, times: 1, ...answer });
        else await page.route(url, (route) => route.abort('connectionrefused'));
        await page.getByTestId(form.submit).click();
        const error = page.getByTestId(form.error);
        const shown = async () => ((await error.count()) === 1 ? error.innerText() : null);
        await waitFor(async () => (await shown()) === (expected ?? form.unexplained), { what: `${form.path}, ${name}` });
        await page.unroute(url);
      }
      assert.equal(new URL(page.url()).pathname, form.path);
      await page.close();
    }
  });

  it('refuses a wrong password with the cloud text and keeps a good sign-in in the host or the tab', async () => {
    const browserPage = await world.newPage();
    await browserPage.goto(`${world.siteOrigin}/login`);
    await browserPage.getByTestId('login-submit').click();
    assert.equal(await browserPage.getByTestId('login-email-error').innerText(), 'Enter your email.');
    assert.equal(await browserPage.getByTestId('login-password-error').innerText(), 'Enter your password.');
    await signIn(browserPage, world.siteOrigin, { email: TRADER.email, password: 'wrong' });
    await browserPage.getByTestId('login-error').waitFor();
    assert.equal(await browserPage.getByTestId('login-error').innerText(), 'Invalid email or password.');
    await screenshot(browserPage, 'login');
    await signIn(browserPage, world.siteOrigin, { email: `  ${TRADER.email} `, password: TRADER.password });
    await waitForPath(browserPage, '/app/home');
    assert.ok(await browserPage.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')));
    const [login] = (await requestsTo('POST', '/auth/login')).slice(-1);
    assert.deepEqual(login.body, TRADER);
    await browserPage.close();

    const desktopPage = await world.newPage({ desktop: true });
    await signIn(desktopPage, world.siteOrigin);
    await waitForPath(desktopPage, '/app/home');
    assert.ok(desktopPage.bridgeCalls.some((call) => call.name === 'secure_session_save'));
    assert.equal(await desktopPage.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')), null);
    await desktopPage.close();
  });

  it('verifies by code, offers the resend again after 60 seconds, and goes on to setup', async () => {
    const page = await world.newPage();
    await page.clock.install();
    await page.goto(`${world.siteOrigin}/verify-email?email=new%40example.com`);
    const resendLine = page.getByTestId('resend-line');
    await page.getByTestId('resend').waitFor();
    await world.cloud.script({ method: 'POST', path: '/auth/resend-code', status: 200, body: {} });
    await page.getByTestId('resend').dispatchEvent('click');
    await waitFor(async () => (await resendLine.innerText()) === 'If this address can receive a code, it will arrive shortly.', {
      what: 'the resend confirmation',
    });
    assert.deepEqual((await requestsTo('POST', '/auth/resend-code'))[0].body, { email: 'new@example.com', purpose: 'signup_verify' });
    await page.clock.runFor(5000);
    await waitFor(async () => /^Didn't receive the email\?\s*Resend in 55s$/.test(await resendLine.innerText()), { what: 'the countdown' });
    assert.equal(await page.getByTestId('resend').isDisabled(), true);
    await page.clock.runFor(55_000);
    await waitFor(async () => (await page.getByTestId('resend').innerText()) === 'Resend', { what: 'the resend offered again' });

    // Three characters plus blanks enable the button but send nothing.
    await page.getByTestId('verify-code').fill('123 ');
    assert.equal(await page.getByTestId('verify-submit').isEnabled(), true);
    await page.getByTestId('verify-submit').dispatchEvent('click');
    assert.equal((await requestsTo('POST', '/auth/verify-email')).length, 0);

    await world.cloud.script({ method: 'POST', path: '/auth/verify-email', status: 400, body: { message: 'Code expired' } });
    await page.getByTestId('verify-code').fill('123456');
    await page.getByTestId('verify-submit').dispatchEvent('click');
    await page.getByTestId('verify-error').waitFor();
    assert.equal(await page.getByTestId('verify-error').innerText(), 'Code expired');

    const tokens = await issuedTokens();
    await world.cloud.script({ method: 'POST', path: '/auth/verify-email', status: 200, body: tokens });
    await page.getByTestId('verify-submit').dispatchEvent('click');
    await waitForPath(page, '/app/setup');
    assert.deepEqual((await requestsTo('POST', '/auth/verify-email')).at(-1).body, { email: 'new@example.com', code: '123456' });
    await page.close();
  });

  it('refuses e-mail-link tokens on the landing page and takes a session from the fragment', async () => {
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/auth/callback?token_hash=abc&type=signup`);
    await page.getByTestId('callback-error').waitFor();
    assert.equal(
      await page.getByTestId('callback-error').innerText(),
      'Email-link verification is not supported. Please use the code sent to your email.',
    );
    await waitForPath(page, '/login');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')), null);

    await page.goto(`${world.siteOrigin}/auth/callback`);
    await page.getByTestId('callback-error').waitFor();
    assert.equal(await page.getByTestId('callback-error').innerText(), 'Invalid or expired verification link');

    const tokens = await issuedTokens();
    await load(page, `${world.siteOrigin}/auth/callback#access_token=${tokens.access_token}&refresh_token=${tokens.refresh_token}&type=signup`);
    await waitForPath(page, '/app/home');
    await page.close();
  });

  it('recovers a password in three steps with their texts; a second change needs a new code', async () => {
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/forgot-password`);
    const subtitle = page.getByTestId('recovery-subtitle');
    assert.equal(await subtitle.innerText(), 'Enter your email to receive a verification code');
    await page.getByTestId('recovery-email').fill(TRADER.email);
    await world.cloud.script({ method: 'POST', path: '/auth/forgot-password', status: 200, body: {}, times: 2 });
    await page.getByTestId('recovery-send').click();
    await page.getByTestId('recovery-code').waitFor();
    assert.equal(await subtitle.innerText(), 'If an account exists, enter the code that arrives by email');

    await page.getByTestId('recovery-resend').click();
    await page.getByTestId('recovery-resent').waitFor();
    assert.equal(await page.getByTestId('recovery-resent').innerText(), 'Request accepted. Check your email shortly.');

    await page.getByTestId('recovery-code').fill('12345');
    assert.equal(await page.getByTestId('recovery-verify').isDisabled(), true);
    await page.getByTestId('recovery-code').fill('1234567890');
    assert.equal(await page.getByTestId('recovery-code').inputValue(), '12345678');
    await world.cloud.script({ method: 'POST', path: '/auth/verify-password-reset-code', status: 400, body: { message: 'Wrong code' } });
    await page.getByTestId('recovery-verify').click();
    await page.getByTestId('recovery-error').waitFor();
    assert.equal(await page.getByTestId('recovery-error').innerText(), 'Wrong code');
    await world.cloud.script({ method: 'POST', path: '/auth/verify-password-reset-code', status: 200, body: {} });
    await page.getByTestId('recovery-verify').click();
    await page.getByTestId('recovery-password').waitFor();
    assert.equal(await subtitle.innerText(), 'Create your new password');

    await page.getByTestId('recovery-password').fill('short');
    await page.getByTestId('recovery-update').click();
    assert.equal(await page.getByTestId('recovery-error').innerText(), 'Password must be at least 8 characters');
    await page.getByTestId('recovery-password').fill('brand new pass');
    await page.getByTestId('recovery-confirm').fill('brand new pas');
    await page.getByTestId('recovery-update').click();
    // The earlier error stays on the page until the form has checked again.
    await page.getByTestId('recovery-error').filter({ hasText: 'Passwords do not match' }).waitFor();
    await page.getByTestId('recovery-confirm').fill('brand new pass');
    await world.cloud.script({ method: 'POST', path: '/auth/reset-password', status: 200, body: {} });
    await page.getByTestId('recovery-update').click();
    await page.getByTestId('password-updated').waitFor();
    assert.deepEqual((await requestsTo('POST', '/auth/reset-password'))[0].body, {
      email: TRADER.email,
      code: '12345678',
      newPassword: 'brand new pass',
    });

    // The reset page in the same run of the front end has the address but no code any more.
    await page.evaluate(() => {
      history.pushState({}, '', '/reset-password');
      dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    });
    await page.getByTestId('reset-password').fill('third password');
    await page.getByTestId('reset-confirm').fill('third password');
    await page.getByTestId('reset-submit').click();
    await page.getByTestId('reset-error').waitFor();
    assert.equal(await page.getByTestId('reset-error').innerText(), 'Your reset session expired. Please restart the password reset.');
    assert.equal((await requestsTo('POST', '/auth/reset-password')).length, 1);

    await load(page, `${world.siteOrigin}/reset-password#error_code=otp_expired`);
    await page.getByTestId('reset-link-error').waitFor();
    assert.equal(await page.getByTestId('reset-link-error').innerText(), 'This reset link has expired. Please request a new one.');
    await load(page, `${world.siteOrigin}/reset-password#error_code=bad&error_description=Link+was+revoked`);
    await waitFor(async () => (await page.getByTestId('reset-link-error').innerText()) === 'Link was revoked', { what: 'the link error' });

    const tokens = await issuedTokens();
    await load(page, `${world.siteOrigin}/reset-password#access_token=${tokens.access_token}&refresh_token=${tokens.refresh_token}`);
    await page.getByTestId('reset-password').fill('another pass');
    await page.getByTestId('reset-confirm').fill('another pass');
    await page.getByTestId('reset-submit').click();
    await page.getByTestId('reset-error').waitFor();
    assert.equal(await page.getByTestId('reset-error').innerText(), 'Your reset session expired. Please restart the password reset.');
    // The link's session stays: the sign-in page leads into the application.
    await page.getByRole('link', { name: 'Back to login' }).click();
    await waitForPath(page, '/app/home');
    await page.close();
  });
});
