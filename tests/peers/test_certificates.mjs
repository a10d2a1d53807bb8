// Certificates for the TLS parts of the end-to-end tests, made with the openssl program in
// `dir`: a test CA with a certificate of it for localhost and one for another name, and a
// self-signed certificate nobody trusts. `ca` is the file to trust (SSL_CERT_FILE); the
// others are the --tls-cert and --tls-key arguments of the fake peers.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function makeTestCertificates(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30',
    '-subj', '/CN=Corvane Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=localhost');
  writeFileSync(join(dir, 'leaf.ext'),
    'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  run('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'leaf.pem',
    '-days', '30', '-extfile', 'leaf.ext');
  // Trusted, but for another name.
  run('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'other.key', '-out', 'other.csr', '-subj', '/CN=other.example');
  writeFileSync(join(dir, 'other.ext'),
    'subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  run('x509', '-req', '-in', 'other.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'other.pem',
    '-days', '30', '-extfile', 'other.ext');
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'rogue.key', '-out', 'rogue.pem', '-days', '30',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost');
  return {
    ca: join(dir, 'ca.pem'),
    trusted: ['--tls-cert', join(dir, 'leaf.pem'), '--tls-key', join(dir, 'leaf.key')],
    rogue: ['--tls-cert', join(dir, 'rogue.pem'), '--tls-key', join(dir, 'rogue.key')],
    other: ['--tls-cert', join(dir, 'other.pem'), '--tls-key', join(dir, 'other.key')],
  };
}
