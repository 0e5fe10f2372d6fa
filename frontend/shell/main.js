import { mount } from 'svelte';
import '@tabler/icons-webfont/dist/tabler-icons.css';
import '../theme/font.js';
import '../theme/theme.css';
import App from './App.svelte';
import { hideBrokenImages } from './broken_images.js';
import { holdPaintForFonts } from './fonts_ready.js';
import { keepTabCycle } from './tab_cycle.js';
import { sessionChecked } from './startup.js';
import { arriveAsIs } from './entrance.js';

// The start-up calls begin at once; the painting waits for the fonts and
// for the stored session's check, so the first frame shown is the screen the
// start-up leads to (the splash shows only when the check outlasts the cap).
holdPaintForFonts({ alsoFor: [sessionChecked()] });
hideBrokenImages();
keepTabCycle();
mount(App, { target: document.getElementById('app') });
// What the page shows before the user does anything (the first screen, or
// the one the start-up leads to) is drawn as it is, without the entrance
// animation (the class in index.html); after the first press or key the
// screens a user goes to enter with it.
arriveAsIs();
