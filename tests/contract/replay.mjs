// The terminals' side of docs/api.yaml, checked by a validating proxy: the
// real executable over a fresh copy of the demo databases, behind Prism's
// proxy (npm's @stoplight/prism-cli), which checks each request and each reply
// against the description and names what does not match in the
// "sl-violations" header. Replayed through it: the README's walk, word for
// word, and for every route of the description a valid body and invalid ones
// (a member of the wrong kind, a body that is no JSON, a user not logged in, an
// Accept the route does not produce, a body too large). Every reply must match
// the description; a valid request must match it too, a body with a member of
// the wrong kind must not (that is how the proxy is seen to check at all).
//
// Usage: node replay.mjs [BUILD_DIR]   (default: ../../build)

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const description = path.join(root, 'docs', 'api.yaml');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

async function waitFor(what, probe, seconds = 60) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    try { const v = await probe(); if (v) return v; } catch { /* not yet */ }
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The README's walk: every "curl $H localhost:8080/ROUTE -d BODY" line, with
// $U as the README sets it.
function readmeWalk() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const u = /^\s*U='(.*)'\s*$/m.exec(readme)[1];
  const walk = [];
  for (const line of readme.split('\n')) {
    const m = /^\s*curl \$H localhost:8080(\S+) -d (?:'(.*)'|"(.*)")\s*$/.exec(line);
    if (!m) continue;
    const body = m[2] !== undefined ? m[2] : m[3].replace(/\$U/g, u).replace(/\\"/g, '"');
    walk.push({ name: 'README ' + m[1] + ' ' + body, path: m[1], body, valid: true });
  }
  return walk;
}

// The description with its comment lines dropped is JSON.
const doc = JSON.parse(fs.readFileSync(description, 'utf8').split('\n').filter((l) => !/^\s*#/.test(l)).join('\n'));
function schemaOf(ref) { return ref.split('/').slice(1).reduce((o, k) => o[k], doc); }

// A body with every member of the route's request set to a value of its kind.
function validBody(op) {
  const schema = schemaOf(op.requestBody.content['application/json'].schema.$ref);
  const body = {};
  for (const [name, member] of Object.entries(schema.properties)) {
    const type = [].concat(member.type).find((t) => t !== 'null');
    body[name] = name === 'UtenteId' || name === 'UserId' ? 1
      : type === 'integer' ? 1 : type === 'number' ? 1.5 : type === 'boolean' ? false : name === 'Ditta' ? 'DEMO' : 'X';
  }
  return body;
}

function routeCases() {
  const cases = [];
  for (const [route, item] of Object.entries(doc.paths)) {
    for (const [method, op] of Object.entries(item)) {
      if (method === 'get') {
        cases.push({ name: `${route} GET`, method: 'GET', path: route, accept: '*/*', valid: true });
        cases.push({ name: `${route} GET, Accept application/json`, method: 'GET', path: route, accept: 'application/json', valid: true });
        continue;
      }
      const body = validBody(op);
      const login = op['x-login'];
      cases.push({ name: `${route} valid`, path: route, body: JSON.stringify(body), valid: true });
      cases.push({ name: `${route} every member null`, path: route,
        body: JSON.stringify(Object.fromEntries(Object.keys(body).map((k) => [k, null]))), valid: true });
      const wrong = Object.keys(body).find((k) => typeof body[k] === 'number') || Object.keys(body)[0];
      cases.push({ name: `${route} ${wrong} of the wrong kind`, path: route,
        body: JSON.stringify({ ...body, [wrong]: typeof body[wrong] === 'number' ? 'uno' : 7 }), valid: false });
        // Neither the proxy nor the description can say more of these than the reply.
      cases.push({ name: `${route} not JSON`, path: route, body: '{"Ditta":', valid: null });
      if (login) {
        cases.push({ name: `${route} user not logged in`, path: route, body: JSON.stringify({ ...body, [login]: 99 }), valid: true });
      }
      for (const accept of ['text/plain', 'text/html']) {
        cases.push({ name: `${route} Accept ${accept}`, path: route, body: JSON.stringify(body), accept, valid: true });
      }
    }
  }
  cases.push({ name: 'a body over 5 MiB', path: '/user/login',
    body: JSON.stringify({ Utente: 'x'.repeat(5 * 1024 * 1024), Password: 'p' }), valid: null });
  return cases;
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvan-contract-'));
let service;
let prism;
let passed = 0;
let failed = 0;
function check(condition, text, detail) {
  if (condition) { passed += 1; console.log('ok - ' + text); } else { failed += 1; console.log('not ok - ' + text + (detail ? ': ' + detail : '')); }
}

try {
  execFileSync(path.join(root, 'scripts', 'make-demo-db.sh'), [path.join(folder, 'demo')], { stdio: 'ignore' });
  fs.copyFileSync(path.join(build, 'corvantermsrv'), path.join(folder, 'corvantermsrv'));
  fs.chmodSync(path.join(folder, 'corvantermsrv'), 0o755);
  const port = await freePort();
  fs.writeFileSync(path.join(folder, 'ParametriCorvanTerm.ini'),
    `[CONFIG]\r\nPorta=${port}\r\nPercorsoDatabase=${path.join(folder, 'demo', 'USER.FDB')}\r\nPortaAmministrazione=0\r\n`);
  service = spawn(path.join(folder, 'corvantermsrv'), ['--servizio'], { cwd: folder, stdio: 'ignore' });
  await waitFor('the service', async () =>
    (await fetch(`http://127.0.0.1:${port}/connessione/TestConnessioneCorvanLink`, { headers: { Accept: '*/*' } })).ok);

  prism = spawn(path.join(here, 'node_modules', '.bin', 'prism'),
    ['proxy', description, `http://127.0.0.1:${port}`, '--host', '127.0.0.1', '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  prism.stdout.on('data', (d) => { said += d; });
  prism.stderr.on('data', (d) => { said += d; });
  const proxy = await waitFor('the proxy', async () => {
    const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(said);
    return m && /Prism is listening/.test(said) ? Number(m[1]) : null;
  });

  for (const c of [...readmeWalk(), ...routeCases()]) {
    const headers = { Accept: c.accept || 'application/json' };
    if (c.body !== undefined) headers['Content-Type'] = 'application/json';
    const r = await fetch(`http://127.0.0.1:${proxy}${c.path}`, { method: c.method || 'POST', headers, body: c.body });
    await r.arrayBuffer();
    const violations = JSON.parse(r.headers.get('sl-violations') || '[]');
    const of = (side) => violations.filter((v) => (v.location || [])[0] === side);
    const reply = of('response');
    check(reply.length === 0, `${c.name} -> ${r.status}: the reply matches the description`,
      JSON.stringify(reply.map((v) => [v.location.join('.'), v.message])));
    if (c.valid) {
      const request = of('request');
      check(request.length === 0, `${c.name}: the request matches the description`,
        JSON.stringify(request.map((v) => [v.location.join('.'), v.message])));
    } else if (c.valid === false) {
      check(of('request').length > 0, `${c.name}: the proxy finds the request invalid`);
    }
  }
} catch (e) {
  failed += 1;
  console.error(e);
} finally {
  if (prism) prism.kill('SIGTERM');
  if (service) {
    service.kill('SIGTERM');
    await new Promise((r) => { if (service.exitCode !== null) r(); else service.on('exit', r); });
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
console.log(`contract replay: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
