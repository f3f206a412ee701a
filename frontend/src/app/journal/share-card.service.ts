import { Injectable } from '@angular/core';
import { downloadBlob } from './data/trade-history.service';
import { CommunitySnapshot } from './data/trade-records';
import { shareCardFilename } from './performance-figures';
import { renderShareCard } from './share-card-render';

/** The performance card as a PNG download. */
@Injectable({ providedIn: 'root' })
export class ShareCardService {
  render(snapshot: CommunitySnapshot): Promise<Blob> {
    return renderShareCard(snapshot);
  }

  filename(date: Date = new Date()): string {
    return shareCardFilename(date);
  }

  /** Fails, saving nothing, when the card cannot be drawn or encoded. */
  async download(snapshot: CommunitySnapshot): Promise<void> {
    const png = await this.render(snapshot);
    downloadBlob(png, this.filename());
  }
}
