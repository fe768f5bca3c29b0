// Node.js as a service: its own http and https modules and nothing else.
//
//   node node_server.js FOLDER PORT TLS12_PORT TLS13_PORT MUTUAL12_PORT MUTUAL13_PORT
//
// FOLDER has good.pem, with key and certificate, and ca.pem. The last two ports want a certificate
// of the client.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');

const [folder, plainPort, tls12Port, tls13Port, mutual12Port, mutual13Port] = process.argv.slice(2);

function send(response, status, type, text) {
  response.writeHead(status, {'Content-Type': type, 'Content-Length': Buffer.byteLength(text)});
  response.end(text);
}

// A body in two writes, which goes out in chunks to HTTP/1.1 and to the close to HTTP/1.0.
function stream(response, type, first, second) {
  response.writeHead(200, {'Content-Type': type});
  response.write(first);
  response.end(second);
}

// The request's path, its method and what came as its body.
function respond(request, body, response) {
  const told = `${request.method} ${body}`;
  const json = JSON.stringify({success: true, told, cookie: request.headers.cookie || ''});
  switch (request.url.split('?')[0]) {
    case '/json': return send(response, 200, 'application/json', json);
    case '/array': return send(response, 200, 'application/json', '[true]');
    case '/text': return send(response, 200, 'text/plain', told);
    case '/stream': return stream(response, 'application/json', '{"success":', 'true}');
    case '/xml': return send(response, 200, 'application/xml', `<response method="${request.method}"/>`);
    case '/xmlstream': return stream(response, 'application/xml', '<response>', '</response>');
    case '/cookie':
      response.setHeader('Set-Cookie', ['first=1; Path=/', 'session=42; Path=/; HttpOnly']);
      return send(response, 200, 'text/plain', request.headers.cookie || 'none');
    case '/moved':
      response.setHeader('Location', '/json');
      return send(response, 302, 'text/plain', 'moved');
    case '/empty': return response.writeHead(204).end();
    case '/basic':
      if (request.headers.authorization === 'Basic b3BlcmF0b3I6Z2F0ZS03') {
        return send(response, 200, 'text/plain', told);
      }
      response.setHeader('WWW-Authenticate', 'Basic realm="camera"');
      return send(response, 401, 'text/plain', 'refused');
    default: return send(response, 404, 'text/plain', 'nothing here');
  }
}

function serve(request, response) {
  const pieces = [];
  request.on('data', (piece) => pieces.push(piece));
  request.on('end', () => respond(request, Buffer.concat(pieces).toString(), response));
}

function listenTls(port, version, mutual) {
  const pem = fs.readFileSync(`${folder}/good.pem`);
  const options = {
    key: pem, cert: pem, ca: fs.readFileSync(`${folder}/ca.pem`),
    minVersion: version, maxVersion: version, requestCert: mutual, rejectUnauthorized: mutual,
  };
  https.createServer(options, serve).listen(Number(port), '127.0.0.1');
}

http.createServer(serve).listen(Number(plainPort), '127.0.0.1');
listenTls(tls12Port, 'TLSv1.2', false);
listenTls(tls13Port, 'TLSv1.3', false);
listenTls(mutual12Port, 'TLSv1.2', true);
listenTls(mutual13Port, 'TLSv1.3', true);
