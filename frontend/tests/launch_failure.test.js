import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import * as contract from 'virtual:tarnavel-contract';
import { CommandError } from '../shell/bridge.js';
import { failureWords } from '../shell/error_text.js';
import { FAILURE_KINDS } from '../shell/failure_kinds.js';
import { FAILURE_ACTIONS, SENTENCES } from '../shell/failure_text.js';
import { failureKindsFile, failureKindsSource } from '../tools/commands_source.js';

// A rejected call as the bridge hands it to the page.
const failure = (text, kind, values = {}) => new CommandError(text, kind, values);

describe('a failure read by its kind', () => {
  it('the table of kinds is the one the current contract makes, and every kind has a sentence', () => {
    // Stale after a kind was added or renamed on the back end: run `node tools/commands_source.js`.
    expect(readFileSync(failureKindsFile, 'utf8')).toBe(failureKindsSource(contract));
    expect(Object.keys(SENTENCES).sort()).toEqual(Object.keys(FAILURE_KINDS).sort());
  });

  it('reads the web page, JSON, archive and file failures as one sentence, the text kept for Details', () => {
    const body = 'GET http://meta.test/v1/1.20.1.json: failed to parse JSON: expected value at line 1 column 1';
    const cases = [
      [
        failure(`failed to launch game: InvalidData("${body}\\nBody: <html>")`, 'web-page', {
          host: 'meta.test',
          file: '1.20.1.json',
        }),
        "meta.test answered with a web page instead of the game's data; a Wi-Fi sign-in page or a proxy may be in the way.",
      ],
      [
        failure(`failed to launch game: InvalidData("${body}")`, 'bad-data', { host: 'meta.test', cause: 'json' }),
        "The game's data from meta.test could not be read. Try again later.",
      ],
      [
        failure('failed to launch game: Archive("natives.jar: truncated entry")', 'archive', { cause: 'game' }),
        'A downloaded archive could not be unpacked. Try again.',
      ],
      [
        failure('failed to launch game: Io("cannot read /g/x.json: Permission denied")', 'file-io', { cause: 'game' }),
        "A file could not be read or written. Check the folder's permissions, then try again.",
      ],
    ];
    for (const [error, sentence] of cases) {
      const words = failureWords(error);
      expect(words.sentence).toBe(sentence);
      expect(words.text).toBe(error.message);
      expect(words.sentence).not.toContain('\n');
      for (const raw of ['GET ', 'line 1', '<html>', 'Permission denied', 'truncated'])
        expect(words.sentence).not.toContain(raw);
    }
  });

  it('offers Retry only where trying again can succeed', () => {
    const retry = (kind, values) => failureWords(failure('x', kind, values)).retry;
    expect(retry('unsafe-file-name', { path: '../x' })).toBe(false);
    expect(retry('unknown-version', { version: '1.20.9' })).toBe(false);
    expect(retry('java-failed')).toBe(false);
    expect(retry('game-running')).toBe(false);
    expect(retry('being-deleted')).toBe(true);
    expect(retry('being-installed')).toBe(true);
    expect(retry('unreachable', { host: 'h' })).toBe(true);
    expect(retry('http-status', { status: '503' })).toBe(true);
  });

  it('a card offers the step that can help, then Retry where trying again can succeed', () => {
    const actions = (kind) => failureWords(failure('x', kind)).actions;
    expect(actions('java-failed')).toEqual(['settings', 'retry']);
    expect(actions('not-signed-in')).toEqual(['sign-in', 'retry']);
    expect(actions('disk-full')).toEqual(['retry']);
    expect(actions('unknown-version')).toEqual([]);
    expect(actions('kind-from-tomorrow')).toEqual(['retry']);
    expect(failureWords('plain text').actions).toEqual(['retry']);
    // Every kind's actions are ones a card can draw, Retry where the table says.
    for (const [kind, { retry }] of Object.entries(FAILURE_KINDS)) {
      expect(actions(kind).every((a) => Object.hasOwn(FAILURE_ACTIONS, a))).toBe(true);
      if (retry) expect(actions(kind)).toContain('retry');
    }
  });

  it('names the values a sentence needs as the failure carries them, reading none from its text', () => {
    const sentence = (text, kind, values) => failureWords(failure(text, kind, values)).sentence;
    expect(sentence('download failed: 500', 'http-status', { status: '500', host: 'files.test', file: 'a.jar' })).toBe(
      'files.test answered with an error (500) for a.jar. Try again later.',
    );
    expect(
      sentence('manifest fetch failed: 404', 'http-status', {
        status: '404',
        host: 'list.test:8080',
        cause: 'manifest',
      }),
    ).toBe("list.test:8080 answered with an error (404) for the server's file list. Try again later.");
    // An address in the text names no host or file of the sentence.
    expect(sentence('GET http://files.test/mods/a.jar/: HTTP 500', 'http-status', { status: '500' })).toBe(
      'A server answered with an error (500). Try again later.',
    );
    expect(sentence('connect to http://files.test/ failed', 'unreachable', {})).toBe(
      'There is no network connection. Check your connection, then try again.',
    );
    expect(sentence('x', 'unknown-version', { version: '1.20.9' })).toContain('1.20.9');
    expect(failureWords(failure('x', 'java-failed', { path: '/opt/jdk/bin/java' })).sentence).toBe(
      'Java could not be started (/opt/jdk/bin/java). Check the Java path in Settings, then try again.',
    );
    expect(failureWords(failure('x', 'unreachable', { host: '127.0.0.1:9', loader: 'Fabric' })).sentence).toBe(
      '127.0.0.1:9 cannot be reached, so the Fabric version list could not be read. Check your connection, then try again.',
    );
  });

  it('a kind the page does not know, or none, reads as the generic sentence with the text kept', () => {
    for (const error of [failure('new trouble', 'kind-from-tomorrow'), 'plain text', new Error('boom')]) {
      const words = failureWords(error);
      expect(words.kind).toBe('other');
      expect(words.sentence).toMatch(/^Something went wrong\./);
      // A plain error reads as JavaScript writes it, "Error: " first.
      expect(words.text).toBe(error instanceof CommandError ? error.message : String(error));
    }
  });
});
