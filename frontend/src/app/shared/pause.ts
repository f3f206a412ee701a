export const pause = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

export const failureText = (failure: unknown): string => (failure instanceof Error ? failure.message : String(failure));
