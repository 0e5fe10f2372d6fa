import { describe, expect, it } from 'vitest';
import { catalogueSourceKey, formatFileSize, gameAddress, statusTarget } from '../shell/format.js';
import { dialMaxGb, memoryCapMb } from '../screens/settings/dial.js';

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [15728640, '15.0 MB'],
    [30000000, '28.6 MB'],
    [1048576 * 1.25, '1.3 MB'],
  ])('%d bytes -> %s', (n, text) => expect(formatFileSize(n)).toBe(text));
});

describe('small helpers', () => {
  it('maps catalogue sources to pack command keys', () => {
    expect(catalogueSourceKey('curseForge')).toBe('curseforge');
    expect(catalogueSourceKey('modrinth')).toBe('modrinth');
    expect(catalogueSourceKey('other')).toBe('modrinth');
  });

  it.each([
    [16236, 16, 16384],
    [6100, 6, 6144],
    [3000, 2, 2048],
    [900, 2, 0],
  ])('%d MiB of memory: dial up to %d GB, fields capped at %d MiB', (total, max, cap) => {
    expect(dialMaxGb(total)).toBe(max);
    expect(memoryCapMb(total)).toBe(cap);
  });
});

describe('game addresses', () => {
  it('host, port, brackets and bad ports', () => {
    const cases = [
      ['play.example.net', { address: 'play.example.net', port: 25565 }],
      [' 10.0.0.2:25570 ', { address: '10.0.0.2', port: 25570 }],
      ['[fd12::7]:1', { address: 'fd12::7', port: 1 }],
      ['[::1]', { address: '::1', port: 25565 }],
      ['fd12::7', { address: 'fd12::7', port: 25565 }],
      ['host:0', null],
      ['host:65536', null],
      ['host:abc', null],
      [':25565', null],
      ['  ', null],
      [null, null],
    ];
    for (const [text, want] of cases) expect(gameAddress(text), String(text)).toEqual(want);
  });

  it("a manual listing's own address first, else the manifest's", () => {
    const manifest = { address: 'm.test', port: 2 };
    expect(statusTarget({ isManual: true, address: 'a.test:3' }, manifest)).toEqual({ address: 'a.test', port: 3 });
    expect(statusTarget({ isManual: true, address: null }, manifest)).toEqual({ address: 'm.test', port: 2 });
    expect(statusTarget({ isManual: false, address: 'a.test' }, null)).toBeNull();
  });
});
