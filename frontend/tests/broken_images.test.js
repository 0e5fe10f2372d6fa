import { afterEach, expect, it } from 'vitest';
import { hideBrokenImages } from '../shell/broken_images.js';

let stop;
afterEach(() => stop?.());

it('an image that fails is marked broken until a later address loads', () => {
  const root = document.createElement('div');
  document.body.append(root);
  stop = hideBrokenImages(root);
  const img = document.createElement('img');
  root.append(img);
  img.dispatchEvent(new Event('error'));
  expect(img.classList.contains('broken')).toBe(true);
  img.dispatchEvent(new Event('load'));
  expect(img.classList.contains('broken')).toBe(false);
  // Other elements' events are no business of it.
  const box = document.createElement('div');
  root.append(box);
  box.dispatchEvent(new Event('error'));
  expect(box.classList.contains('broken')).toBe(false);
  root.remove();
});
