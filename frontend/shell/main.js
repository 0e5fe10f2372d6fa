import { mount } from 'svelte';
import '@tabler/icons-webfont/dist/tabler-icons.css';
import '../theme/font.js';
import '../theme/theme.css';
import App from './App.svelte';
import { hideBrokenImages } from './broken_images.js';
import { holdPaintForFonts } from './fonts_ready.js';
import { pathname } from './stores.js';

// The start-up calls begin at once; only the painting waits for the fonts.
holdPaintForFonts();
hideBrokenImages();
mount(App, { target: document.getElementById('app') });
// The first screen enters without its animation (the class in index.html);
// the screens a user goes to afterwards enter with it.
let startPath = null;
const stopFirstScreen = pathname.subscribe((path) => {
  startPath ??= path;
  if (path === startPath) return;
  document.documentElement.classList.remove('first-screen');
  queueMicrotask(() => stopFirstScreen());
});
