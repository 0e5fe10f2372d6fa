import { describe, expect, it } from 'vitest';
import { followTail } from '../shell/follow_tail.js';

// A box of 100 px showing lines of 20 px each (the test page lays nothing out).
function logBox() {
  const box = document.createElement('div');
  let top = 0;
  Object.defineProperties(box, {
    clientHeight: { get: () => 100 },
    scrollHeight: { get: () => Math.max(100, box.children.length * 20) },
    scrollTop: {
      get: () => top,
      set: (v) => {
        top = Math.max(0, Math.min(v, box.scrollHeight - 100));
      },
    },
  });
  document.body.append(box);
  return box;
}

const addLines = async (box, n) => {
  for (let i = 0; i < n; i++) box.append(document.createElement('div'));
  // The observer is told after the step that added the lines.
  await Promise.resolve();
};

describe('a log that follows its tail', () => {
  it('shows its newest line until the reader scrolls up, and again once they are back at the end', async () => {
    const box = logBox();
    const action = followTail(box);
    await addLines(box, 12);
    expect(box.scrollTop).toBe(140);
    box.scrollTop = 40;
    box.dispatchEvent(new Event('scroll'));
    await addLines(box, 3);
    expect(box.scrollTop).toBe(40);
    box.scrollTop = box.scrollHeight;
    box.dispatchEvent(new Event('scroll'));
    await addLines(box, 2);
    expect(box.scrollTop).toBe(240);
    action.destroy();
    await addLines(box, 2);
    expect(box.scrollTop).toBe(240);
    box.remove();
  });

  it("its own scroll's late event, after more lines came, does not stop the following", async () => {
    const box = logBox();
    followTail(box);
    await addLines(box, 12);
    // Lines arrive before the event of the box's own scroll is handled.
    for (let i = 0; i < 5; i++) box.append(document.createElement('div'));
    box.dispatchEvent(new Event('scroll'));
    await Promise.resolve();
    expect(box.scrollTop).toBe(240);
    await addLines(box, 1);
    expect(box.scrollTop).toBe(260);
    box.remove();
  });

  it('a kept log opens at its end', () => {
    const box = logBox();
    for (let i = 0; i < 30; i++) box.append(document.createElement('div'));
    followTail(box).destroy();
    expect(box.scrollTop).toBe(500);
    box.remove();
  });
});
