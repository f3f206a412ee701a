import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { AlertComponent } from '../../core/shared/alert.component';
import { AuthService } from '../../core/session/auth.service';

/** Sign-in with e-mail and password; a refusal shows the cloud's own text. */
@Component({
  selector: 'app-login',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormsModule, AlertComponent],
  template: `
    <main class="mx-auto flex min-h-screen max-w-sm flex-col justify-center gap-4 p-6">
      <h1 class="text-2xl font-semibold">Sign in to Velbrook</h1>
      <form class="flex flex-col gap-3" (ngSubmit)="submit()">
        <input class="rounded-lg border border-zinc-300 px-3 py-2 dark:border-zinc-700 dark:bg-zinc-900"
               name="email" type="email" autocomplete="email" placeholder="Email" data-testid="login-email"
               [(ngModel)]="email" required />
        <input class="rounded-lg border border-zinc-300 px-3 py-2 dark:border-zinc-700 dark:bg-zinc-900"
               name="password" type="password" autocomplete="current-password" placeholder="Password"
               data-testid="login-password" [(ngModel)]="password" required />
        @if (error()) {
          <app-alert variant="error" title="Sign-in failed" [message]="error()!" testId="login-error" />
        }
        <button type="submit" data-testid="login-submit" [disabled]="submitting()"
                class="rounded-lg bg-orange-500 px-4 py-2 font-medium text-white disabled:opacity-60">Sign in</button>
      </form>
    </main>
  `,
})
export class LoginComponent {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);

  protected email = '';
  protected password = '';
  protected readonly error = signal<string | null>(null);
  protected readonly submitting = signal(false);

  protected async submit(): Promise<void> {
    this.error.set(null);
    this.submitting.set(true);
    try {
      await this.auth.signIn(this.email.trim(), this.password);
      await this.router.navigateByUrl('/app');
    } catch (failure) {
      this.error.set(failure instanceof Error ? failure.message : String(failure));
    } finally {
      this.submitting.set(false);
    }
  }
}
