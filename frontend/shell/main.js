import { mount } from 'svelte';
import '@tabler/icons-webfont/dist/tabler-icons.css';
import '../theme/font.js';
import '../theme/theme.css';
import App from './App.svelte';
import { hideBrokenImages } from './broken_images.js';
import { holdPaintForFonts } from './fonts_ready.js';

// The start-up calls begin at once; only the painting waits for the fonts.
holdPaintForFonts();
hideBrokenImages();
mount(App, { target: document.getElementById('app') });
