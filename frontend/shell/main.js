import { mount } from 'svelte';
import '@tabler/icons-webfont/dist/tabler-icons.css';
import '../theme/font.js';
import '../theme/theme.css';
import App from './App.svelte';

mount(App, { target: document.getElementById('app') });
