// An HTTP/2 server over TLS that sends GOAWAY after every answer, so a
// client's next request often goes out on a connection the server is
// leaving. Prints "ready PORT" once it listens.
//   node goaway_server.mjs KEY_FILE CERT_FILE
import fs from 'node:fs';
import http2 from 'node:http2';

const [keyFile, certFile] = process.argv.slice(2);
const server = http2.createSecureServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) });
let answered = 0;
server.on('sessionError', () => {});
server.on('stream', (stream, headers) => {
  stream.on('error', () => {});
  const body = JSON.stringify({ path: headers[':path'], answer: ++answered });
  stream.respond({ ':status': 200, 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  stream.end(body);
  const session = stream.session;
  stream.on('close', () => {
    if (!session.destroyed) session.goaway(0, stream.id);
  });
});
server.listen(0, '127.0.0.1', () => console.log(`ready ${server.address().port}`));
