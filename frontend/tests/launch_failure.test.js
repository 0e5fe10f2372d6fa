import { describe, expect, it } from 'vitest';
import { launchFailure } from '../shell/error_text.js';

// The texts the launch and sync commands answer with for each cause a
// player meets, and the sentence shown for each.
describe('launchFailure', () => {
  const cases = [
    [
      'failed to launch game: Download(Connection { url: "http://127.0.0.1:4100/rt/libjvm.so", detail: "connection timed out after 30000 ms" })',
      'stall',
      'The download stopped: 127.0.0.1:4100 sent nothing for too long. Check your connection, then try again.',
    ],
    [
      "Synchronization failed: GET http://files.example:8080/a.jar failed: Couldn't connect to server",
      'network',
      'files.example:8080 cannot be reached. Check your connection, then try again.',
    ],
    [
      'failed to launch game: Download(Http("HTTP status 503 Service Unavailable for URL https://libs.example/x.jar"))',
      'status',
      'libs.example answered with an error (503). Try again later.',
    ],
    [
      'failed to launch game: Download(Io("cannot write /data/a.jar: No space left on device"))',
      'space',
      'There is no space left on the disk. Free some space, then try again.',
    ],
    [
      'failed to launch game: ProcessError("cannot start /opt/java/bin/java: No such file or directory")\njava -Xmx2G -cp …',
      'java',
      'Java could not be started (/opt/java/bin/java). Check the Java path in Settings.',
    ],
    [
      'failed to launch game: Download(ChecksumMismatch { file: "client.jar", expected: "aa", actual: "bb" })',
      'check',
      "A downloaded file failed its check: client.jar. Try again; if it keeps failing, the server's copy is damaged.",
    ],
    [
      'failed to launch game: the game of this folder is already being prepared or running',
      'running',
      'The game of this server is already being prepared or running.',
    ],
    ['something else\nmore', 'other', 'something else'],
  ];
  it.each(cases)('%s', (text, kind, sentence) => {
    expect(launchFailure(text)).toEqual({ kind, sentence });
  });
  it('has nothing to say about an empty text', () => {
    expect(launchFailure('')).toBeNull();
  });
});
