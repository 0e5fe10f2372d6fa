// The fixed choices of the settings screen.
export const RESOLUTIONS = [
  [640, 480],
  [854, 480],
  [1280, 720],
  [1600, 900],
  [1920, 1080],
  [2560, 1440],
  [3840, 2160],
].map(([width, height]) => ({ width, height, key: `${width}x${height}` }));

export const ACCENT_CHOICES = [
  { value: 'default', title: 'Orange', colour: '#ff7a1a' },
  { value: 'azure', title: 'Azure', colour: '#4a9eff' },
  { value: 'violet', title: 'Violet', colour: '#a06bff' },
  { value: 'mint', title: 'Mint', colour: '#3dd68c' },
  { value: 'rose', title: 'Rose', colour: '#ff5c7a' },
];

export const PACK_CHOICES = [
  { value: null, label: 'None' },
  { value: 'pride', label: 'Pride' },
  { value: 'trans', label: 'Trans' },
  { value: 'bi', label: 'Bi' },
  { value: 'gay', label: 'Gay' },
  { value: 'lesbian', label: 'Lesbian' },
  { value: 'nonbinary', label: 'Non-binary' },
  { value: 'pan', label: 'Pan' },
  { value: 'ace', label: 'Ace' },
  { value: 'halloween', label: 'Halloween' },
  { value: 'christmas', label: 'Christmas' },
];

export const CURSEFORGE_CONSOLE = 'console.curseforge.com';
