import { afterEach, describe, expect, it, vi } from 'vitest';
import { TOLD_UPDATE_REFUSAL_KEY, tellRefusalOnce } from './update-refusal';

const refused = (version: string) => ({
  failed: false,
  currentVersion: '0.2.50',
  folderRefusal: `Velbrook ${version} cannot be installed in D:\\V: D:\\V can be changed by others`,
});

describe('an update the installation folder refuses', () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it('is told at the first start, not at the next, and again for another release', () => {
    expect(tellRefusalOnce(refused('0.2.51'))).toEqual(refused('0.2.51'));
    expect(tellRefusalOnce(refused('0.2.51'))).toEqual({ ...refused('0.2.51'), folderRefusal: null });
    expect(tellRefusalOnce(refused('0.2.52'))).toEqual(refused('0.2.52'));
    expect(localStorage.getItem(TOLD_UPDATE_REFUSAL_KEY)).toBe(refused('0.2.52').folderRefusal);
  });

  it.each([[{ failed: true, currentVersion: '0.2.50' }], [{ failed: false, folderRefusal: null }], [null], [undefined]])(
    'leaves a status without one as it is: %j',
    (status) => {
      expect(tellRefusalOnce(status)).toBe(status);
      expect(localStorage.getItem(TOLD_UPDATE_REFUSAL_KEY)).toBeNull();
    },
  );

  it('is told at every start when storage cannot remember it', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    expect(tellRefusalOnce(refused('0.2.51'))).toEqual(refused('0.2.51'));
    expect(tellRefusalOnce(refused('0.2.51'))).toEqual(refused('0.2.51'));
  });
});
