import { inject } from '@angular/core';
import { CanActivateFn, CanDeactivateFn, Router } from '@angular/router';
import { AuthService } from '../core/session/auth.service';
import { OnboardingProgressService } from '../setup/onboarding-progress.service';
import type { RulesComponent } from '../rules/page/rules.component';

export const signedInGuard: CanActivateFn = async () => {
  const auth = inject(AuthService);
  const router = inject(Router);
  await auth.waitForInit();
  if (auth.isAuthenticated()) return true;
  await router.navigateByUrl('/login');
  return false;
};

export const guestGuard: CanActivateFn = async () => {
  const auth = inject(AuthService);
  const router = inject(Router);
  await auth.waitForInit();
  if (!auth.isAuthenticated()) return true;
  await router.navigateByUrl('/app');
  return false;
};

/** A setup that is still under way takes the user back to it; anything else opens the home page. */
export const onboardingGuard: CanActivateFn = async () => {
  const auth = inject(AuthService);
  const onboarding = inject(OnboardingProgressService);
  const router = inject(Router);
  await auth.waitForInit();
  const progress = await onboarding.load();
  return progress?.status === 'in_progress' ? router.parseUrl('/app/setup') : true;
};

export const rulesLeaveGuard: CanDeactivateFn<RulesComponent> = (rules) => rules.canLeaveRules();
