/** Greedy word wrap: a word starts a new line when the line would grow past `width`; a longer word stands alone. */
export function wrapWordsAt(words: readonly string[], width: number): string[] {
  const lines: string[] = [];
  for (const word of words) {
    const last = lines.length - 1;
    if (last < 0 || lines[last].length + 1 + word.length > width) {
      lines.push(word);
    } else {
      lines[last] += ` ${word}`;
    }
  }
  return lines;
}

/** The words of a text: the pieces between runs of white space. */
export function wordsOf(text: string): string[] {
  return text.split(/\s+/).filter((word) => word.length > 0);
}
