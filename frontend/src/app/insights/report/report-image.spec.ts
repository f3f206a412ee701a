import { describe, expect, it } from 'vitest';
import { reportImageHeight, wrapImageText } from './report-image';

describe('report image', () => {
  it.each([
    [[], 630],
    [[['a'], ['b'], ['c']], 630],
    [[Array.from({ length: 10 }, () => 'line')], 658],
  ])('sizes sections %j at %i pixels', (sectionLines, height) => {
    expect(reportImageHeight(sectionLines)).toBe(height);
  });

  it('wraps at 78 characters without folding', () => {
    expect(wrapImageText(`€1,200 — ${'y'.repeat(75)}`)).toEqual(['€1,200 —', 'y'.repeat(75)]);
    expect(wrapImageText('a\nb  c')).toEqual(['a b c']);
  });
});
