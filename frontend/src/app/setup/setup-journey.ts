import { OnboardingProgress, SETUP_STEPS } from './onboarding-progress.service';

export const ONBOARDING_STEPS = [
  { id: 1, title: 'Welcome' },
  { id: 2, title: 'Protection service' },
  { id: 3, title: 'Connect broker' },
  { id: 4, title: 'Import history' },
  { id: 5, title: 'What we learned' },
  { id: 6, title: 'Your protection plan' },
  { id: 7, title: 'Turn on rules' },
  { id: 8, title: 'Accountability' },
  { id: 9, title: 'Protection ready' },
] as const;

/** The steps that offer Next; the others are left through another page or their own button. */
export const STEPS_WITH_NEXT: readonly number[] = [1, 2, 4, 5, 8];

/** Where the wizard opens, from the saved progress and what the user has done elsewhere meanwhile. */
export type SetupEntry =
  | { kind: 'broker-connected' } // back from the broker page: import the fresh history on step 4
  | { kind: 'go-to'; step: number } // save and show this step
  | { kind: 'show'; step: number }; // show the saved step

export function setupEntry(
  progress: OnboardingProgress,
  facts: { brokerConnectedReturn: boolean; connected: boolean; rulesArmed: boolean },
): SetupEntry {
  if (facts.brokerConnectedReturn) return { kind: 'broker-connected' };
  if (progress.currentStep === 3 && facts.connected) return { kind: 'go-to', step: 4 };
  if ((progress.currentStep === 6 || progress.currentStep === 7) && facts.rulesArmed) return { kind: 'go-to', step: 8 };
  return { kind: 'show', step: progress.status === 'completed' ? SETUP_STEPS : progress.currentStep };
}

/** A user who finished once and runs the wizard again gets a plan built from fresh history. */
export function rerunsJourney(progress: OnboardingProgress): boolean {
  return progress.status === 'in_progress' && progress.completedSteps.includes(SETUP_STEPS);
}

export function canAdvance(step: number, facts: { importCompleted: boolean; planLoaded: boolean }): boolean {
  if (step === 4) return facts.importCompleted;
  if (step === 5) return facts.planLoaded;
  return STEPS_WITH_NEXT.includes(step);
}

export type StepDot = 'done' | 'current' | 'later';

export function stepDots(step: number): StepDot[] {
  return ONBOARDING_STEPS.map(({ id }) => (id < step ? 'done' : id === step ? 'current' : 'later'));
}
