import { ChangeDetectionStrategy, Component, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { failureOr } from '../shared/field-styles';
import { pause } from '../../shared/pause';

const SETTLE_MS = 100;
const REDIRECT_MS = 3000;

/**
 * Landing page of links that carry a session: a session in the address fragment is stored and
 * the user goes on; an e-mail-link token is refused, since accounts are verified by code only.
 * Every way out is a whole new page load.
 */
@Component({
  selector: 'app-auth-callback',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="flex min-h-screen flex-col items-center justify-center gap-3 p-6 text-center">
      @if (error(); as message) {
        <span class="text-5xl text-red-600 dark:text-red-500">✕</span>
        <h1 class="text-xl font-semibold">Verification Failed</h1>
        <p class="text-zinc-600 dark:text-zinc-300" data-testid="callback-error">{{ message }}</p>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Redirecting to login...</p>
      } @else {
        <span class="h-10 w-10 animate-spin rounded-full border-4 border-orange-500 border-t-transparent"></span>
        <h1 class="text-xl font-semibold">Verifying your account...</h1>
        <p class="text-zinc-500 dark:text-zinc-400">Please wait while we complete your sign in.</p>
      }
    </main>
  `,
})
export class CallbackComponent implements OnInit {
  private readonly auth = inject(AuthService);
  private readonly route = inject(ActivatedRoute);
  protected readonly error = signal<string | null>(null);

  async ngOnInit(): Promise<void> {
    await pause(SETTLE_MS);
    if (this.route.snapshot.queryParamMap.has('token_hash')) {
      try {
        await this.auth.verifyOtp();
      } catch (failure) {
        return this.fail(failureOr(failure, 'Invalid or expired verification link'));
      }
    }
    const fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
    const accessToken = fragment.get('access_token');
    if (!accessToken) return this.fail('Invalid or expired verification link');
    try {
      await this.auth.setSession({ access_token: accessToken, refresh_token: fragment.get('refresh_token') ?? '' });
    } catch (failure) {
      return this.fail(failureOr(failure, 'Session setup failed'));
    }
    location.assign(fragment.get('type') === 'recovery' ? '/auth/reset-password' : '/app/home');
  }

  private async fail(message: string): Promise<void> {
    this.error.set(message);
    await pause(REDIRECT_MS);
    location.assign('/login');
  }
}
