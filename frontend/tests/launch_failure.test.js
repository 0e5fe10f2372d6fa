import { describe, expect, it } from 'vitest';
import { launchFailure } from '../shell/error_text.js';

// The texts the launch, sync and install commands answer with, one for each
// kind of error they can answer, and the sentence shown for each. None of
// the sentences is the command's own text.
describe('launchFailure', () => {
  const L = 'failed to launch game: ';
  const cases = [
    // The game core's errors, in their debug form after the launch's prefix.
    [`${L}NoAuthenticator`, 'sign-in', 'You are not signed in. Sign in, then press Play again.'],
    [
      `${L}NoInternetNoCache`,
      'offline',
      "Minecraft's download servers cannot be reached and this computer has no copy of the game yet. Check your connection, then try again.",
    ],
    [
      `${L}NoInternetNoCache (connectivity check: certificate expired)`,
      'offline',
      "Minecraft's download servers cannot be reached and this computer has no copy of the game yet. Check your connection, then try again.",
    ],
    [`${L}GameDataNotReady`, 'not-ready', 'The game files were not prepared. Press Play again to prepare them.'],
    [
      `${L}CorruptCache("version_manifest.json")`,
      'cache',
      'The game files stored on this computer are damaged (version_manifest.json). Press Play again to download them anew.',
    ],
    [
      `${L}VersionNotFound("1.20.9")`,
      'version',
      "Minecraft 1.20.9 is not in Minecraft's version list. The server names a version that does not exist.",
    ],
    [
      `${L}ProcessError("cannot start /opt/java/bin/java: No such file or directory")\njava -Xmx2G -cp …`,
      'java',
      'Java could not be started (/opt/java/bin/java). Check the Java path in Settings.',
    ],
    [
      `${L}Archive("natives.jar: truncated entry")`,
      'archive',
      'A downloaded archive could not be unpacked: natives.jar: truncated entry. Try again.',
    ],
    [
      `${L}Io("cannot read /g/versions/x.json: Permission denied")`,
      'file',
      'A game file could not be read or written: cannot read /g/versions/x.json: Permission denied.',
    ],
    [
      `${L}Json("missing field \`id\` at line 1 column 2")`,
      'data',
      'A downloaded game file could not be read: missing field `id` at line 1 column 2.',
    ],
    [
      `${L}Http("cannot read the trust store")`,
      'client',
      'The launcher could not set up its connection: cannot read the trust store.',
    ],
    [
      `${L}InvalidData("request to https://meta.example/v1/manifest.json failed: Couldn't connect to server")`,
      'network',
      'meta.example cannot be reached. Check your connection, then try again.',
    ],
    [
      `${L}InvalidData("bad maven coordinate \\"a:b\\"")`,
      'data',
      'The game\'s data is not valid: bad maven coordinate "a:b".',
    ],
    // The downloader's, inside Download.
    [
      `${L}Download(ChecksumMismatch { file: "client.jar", expected: "aa", actual: "bb" })`,
      'check',
      "A downloaded file failed its check: client.jar. Try again; if it keeps failing, the server's copy is damaged.",
    ],
    [
      `${L}Download(NoMirrorAvailable("libraries/x.jar"))`,
      'mirror',
      'No download source offers libraries/x.jar. Try again later.',
    ],
    [
      `${L}Download(Timeout)`,
      'stall',
      'The download stopped: the server sent nothing for too long. Check your connection, then try again.',
    ],
    [
      `${L}Download(Connection { url: "http://127.0.0.1:4100/rt/libjvm.so", detail: "connection timed out" })`,
      'stall',
      'The download stopped: 127.0.0.1:4100 sent nothing for too long. Check your connection, then try again.',
    ],
    [
      `${L}Download(Connection { url: "https://piston.example/v1/x.json", detail: "could not establish connection" })`,
      'network',
      'piston.example cannot be reached. Check your connection, then try again.',
    ],
    [
      `${L}Download(Io("cannot write /data/a.jar: No space left on device"))`,
      'space',
      'There is no space left on the disk. Free some space, then try again.',
    ],
    [
      `${L}Download(Io("cannot write /data/a.jar: Read-only file system"))`,
      'file',
      'A downloaded file could not be written: cannot write /data/a.jar: Read-only file system.',
    ],
    [
      `${L}Download(Http("HTTP status 503 Service Unavailable for URL https://libs.example/x.jar"))`,
      'status',
      'libs.example answered with an error (503) for x.jar. Try again later.',
    ],
    // The loader installers', inside Loader.
    [
      `${L}Loader(InstallerDownloadFailed("HTTP status 404 Not Found for URL https://maven.example/f/installer.jar"))`,
      'status',
      'maven.example answered with an error (404) for installer.jar. Try again later.',
    ],
    [
      `${L}Loader(InstallerNotFound("/g/.tarnavel/installer.jar"))`,
      'loader',
      "The mod loader's installer is missing (/g/.tarnavel/installer.jar). Press Play again.",
    ],
    [`${L}Loader(ProfileNotFound)`, 'loader', "The mod loader's installer is damaged: it holds no install profile."],
    [
      `${L}Loader(ProcessorFailed { processor: "net.example:stamp:1.0", code: Some(1) })`,
      'loader',
      "A step of the mod loader's install (net.example:stamp:1.0) failed with exit code 1.",
    ],
    [
      `${L}Loader(ProcessorFailed { processor: "p", code: None })`,
      'loader',
      "A step of the mod loader's install (p) failed.",
    ],
    [
      `${L}Loader(ApiError("no versions for 1.20.1"))`,
      'loader',
      "The mod loader's version list could not be read: no versions for 1.20.1.",
    ],
    [
      `${L}Loader(VersionNotFound("0.99.9"))`,
      'loader-version',
      'The mod loader version 0.99.9 does not exist for this game version.',
    ],
    [
      `${L}Loader(Archive("bad central directory"))`,
      'archive',
      "The mod loader's installer could not be unpacked: bad central directory.",
    ],
    [
      `${L}Loader(Io("cannot write /g/libraries/a.jar: Permission denied"))`,
      'file',
      'The mod loader could not be installed: cannot write /g/libraries/a.jar: Permission denied.',
    ],
    [
      `${L}Loader(Http("request to http://127.0.0.1:9/meta failed: Couldn't connect to server"))`,
      'network',
      '127.0.0.1:9 cannot be reached. Check your connection, then try again.',
    ],
    [
      `${L}Loader(Json("trailing characters at line 1 column 9"))`,
      'data',
      "The mod loader's data could not be read: trailing characters at line 1 column 9.",
    ],
    [
      `${L}the game of this folder is already being prepared or running`,
      'running',
      'The game of this server is already being prepared or running.',
    ],
    [`${L}game folder: not an absolute path: g`, 'file', 'The game folder cannot be used: not an absolute path: g.'],
    // The sync's messages.
    [
      'failed to sync: the game of this folder is already being prepared or running',
      'running',
      'The game of this server is already being prepared or running.',
    ],
    [
      "request to http://files.example:8080/a.jar failed: Couldn't connect to server",
      'network',
      'files.example:8080 cannot be reached. Check your connection, then try again.',
    ],
    [
      'request to http://files.example/a.jar failed: the server stalled: no data arrived for 30 seconds',
      'stall',
      'The download stopped: files.example sent nothing for too long. Check your connection, then try again.',
    ],
    [
      'sha1 mismatch for a.jar (expected aa, got bb)',
      'check',
      "A downloaded file failed its check: a.jar. Try again; if it keeps failing, the server's copy is damaged.",
    ],
    [
      'mods is a link to /elsewhere; refusing to sync',
      'link',
      'A folder of the game (mods) is a link; the launcher does not write through links. Move it aside, then try again.',
    ],
    [
      'manifest is served over plaintext HTTP — refusing to sync',
      'plaintext',
      "The server's file list is offered over plain HTTP from outside this network, so it cannot be trusted.",
    ],
    [
      'unsafe manifest filename: ../x.jar',
      'manifest',
      "The server's file list names a file the launcher will not write: ../x.jar.",
    ],
    [
      'unknown manifest category: plugins',
      'manifest',
      "The server's file list names a file the launcher will not write: plugins.",
    ],
    // The pack installer's.
    [
      'not a recognized modpack (no modrinth.index.json or manifest.json)',
      'pack',
      'This file is not a modpack: it holds no pack index.',
    ],
    ['unsafe pack path: ../../x', 'pack', 'The pack names a file outside its folder: ../../x.'],
    [
      'pack download failed: HTTP status client error (404 Not Found) for url (https://cdn.example/p/pack.zip)',
      'status',
      'cdn.example answered with an error (404) for pack.zip. Try again later.',
    ],
    ['instance not found: my-pack', 'instance', 'The installed pack my-pack is gone. Install it again.'],
    ['no active session', 'sign-in', 'You are not signed in. Sign in, then try again.'],
    [
      'cannot write /data/a.jar: No space left on device',
      'space',
      'There is no space left on the disk. Free some space, then try again.',
    ],
    // A kind not known here: a generic sentence, the text under Details.
    ['something else\nmore', 'other', 'Something went wrong. The details below say what the launcher was told.'],
    [`${L}SomethingNew("x")`, 'other', 'Something went wrong. The details below say what the launcher was told.'],
  ];
  it.each(cases)('%s', (text, kind, sentence) => {
    const said = launchFailure(text);
    expect(said).toEqual({ kind, sentence });
    expect(said.sentence).not.toContain(text.split('\n')[0]);
  });

  // A sync's status answer names neither host nor file; the page knows both
  // from the server's list and the file the sync was on.
  it.each([
    [
      'download failed: 500 Internal Server Error',
      { listUrl: 'http://127.0.0.1:8001/s/manifest', fileUrl: 'http://127.0.0.1:8002/f/mods/b.jar', file: 'b.jar' },
      'status',
      '127.0.0.1:8002 answered with an error (500) for b.jar. Try again later.',
    ],
    [
      'download failed: 500 Internal Server Error',
      {},
      'status',
      'A server answered with an error (500). Try again later.',
    ],
    [
      'manifest fetch failed: 502 Bad Gateway',
      { listUrl: 'https://files.example/s/manifest' },
      'status',
      "files.example answered with an error (502) for the server's file list. Try again later.",
    ],
  ])('%s with %j', (text, where, kind, sentence) => {
    expect(launchFailure(text, where)).toEqual({ kind, sentence });
  });

  it('has nothing to say about an empty text', () => {
    expect(launchFailure('')).toBeNull();
  });
});
