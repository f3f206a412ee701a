/** One line of a conversation with the cloud's coach or the unlock appeal. */
export interface CoachMessage {
  role: 'user' | 'assistant';
  content: string;
}
