// The status page of the administration listener in Debian's chromium, driven
// by playwright-core (no browser download): the real executable over a fresh
// copy of the demo databases, a few terminal requests, then the page must show
// the logged-in terminal and the route counts, and take in later requests by
// refreshing itself, without a reload. Screenshots are kept as artefacts.
//
// Usage: node pagina-stato.mjs [BUILD_DIR]   (default: ../../build)

import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const artefacts = path.join(build, 'browser-artefacts');
fs.mkdirSync(artefacts, { recursive: true });

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

function check(condition, text) {
  if (!condition) throw new Error('check failed: ' + text);
}

async function waitFor(what, probe, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    try { if (await probe()) return; } catch { /* not yet */ }
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvan-browser-'));
let service;
let browser;
let failed = false;
try {
  // The demo databases and the executable in a folder of their own.
  execFileSync(path.join(root, 'scripts', 'make-demo-db.sh'), [path.join(folder, 'demo')], { stdio: 'ignore' });
  fs.copyFileSync(path.join(build, 'corvantermsrv'), path.join(folder, 'corvantermsrv'));
  fs.chmodSync(path.join(folder, 'corvantermsrv'), 0o755);
  const port = await freePort();
  const admin = await freePort();
  fs.writeFileSync(path.join(folder, 'ParametriCorvanTerm.ini'),
    `[CONFIG]\r\nPorta=${port}\r\nPercorsoDatabase=${path.join(folder, 'demo', 'USER.FDB')}\r\n` +
    `PortaAmministrazione=${admin}\r\n`);
  service = spawn(path.join(folder, 'corvantermsrv'), ['--servizio'], { cwd: folder, stdio: 'ignore' });

  const terminal = (route, body) => fetch(`http://127.0.0.1:${port}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify(body),
  });
  await waitFor('the administration listener', async () => (await fetch(`http://127.0.0.1:${admin}/salute/vivo`)).ok);

  check((await (await terminal('/user/login', { Utente: 'mario', Password: 'mario' })).json()).Status === '1', 'login');
  check((await terminal('/user/ditte', { UserId: 1 })).ok, 'company list');
  check((await terminal('/FastDDT/InputDoc', { UtenteId: 7, Ditta: 'DEMO' })).status === 403, 'refusal');

  // A fresh profile folder: playwright passes it to chromium as --user-data-dir.
  browser = await chromium.launchPersistentContext(path.join(folder, 'chromium-profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1200, height: 900 },
  });
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(`http://127.0.0.1:${admin}/?ogni=1`);

  const cell = (table, row, col) => page.locator(`#${table} tr`).nth(row).locator('td').nth(col).textContent();
  const routeCount = (route) => page.evaluate((r) => {
    for (const tr of document.querySelectorAll('#rotte tr')) {
      if (tr.cells[0].textContent === r) return Number(tr.cells[1].textContent);
    }
    return -1;
  }, route);

  await waitFor('the logged-in terminal', async () => (await page.locator('#terminali tr').count()) === 1);
  check(await cell('terminali', 0, 0) === '1', 'user code of the terminal');
  check(await cell('terminali', 0, 1) === '127.0.0.1', 'address of the terminal');
  check(await routeCount('/user/login') === 1, 'login counted once');
  check(await routeCount('/user/ditte') === 1, 'company list counted once');
  check(await routeCount('/FastDDT/InputDoc') === 1, 'refusal counted');
  check((await page.locator('#errori tr').count()) === 1, 'one failure listed');
  check(await cell('errori', 0, 2) === '7', 'user code of the failure');
  check(await page.locator('#directory').textContent() === 'risponde', 'user directory answers');
  check(await page.locator('#turni').textContent() === 'database dei turni', 'turns with their database');
  check(await page.locator('#turni-motivo').isHidden(), 'no reason while turns have their database');
  check((await page.locator('#versione').textContent()).startsWith('v'), 'version shown');

  // Later requests show up by the page's own refresh: the marker set on this
  // document survives, so nothing reloaded it.
  await page.evaluate(() => { window.__stessaPagina = true; });
  const before = Number(await page.evaluate(() => document.body.dataset.aggiornamenti));
  for (let i = 0; i < 2; i++) await terminal('/user/login', { Utente: 'mario', Password: 'mario' });
  await waitFor('the new logins on the page', async () => (await routeCount('/user/login')) === 3);
  check(await page.evaluate(() => window.__stessaPagina === true), 'the page was not reloaded');
  check(Number(await page.evaluate(() => document.body.dataset.aggiornamenti)) > before, 'refreshed');
  check(requests.filter((u) => new URL(u).pathname === '/').length === 1, 'the page itself loaded once');
  check(requests.every((u) => u.startsWith(`http://127.0.0.1:${admin}/`)), 'nothing fetched from elsewhere');

  await page.screenshot({ path: path.join(artefacts, 'pagina-stato.png'), fullPage: true });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: path.join(artefacts, 'pagina-stato-telefono.png'), fullPage: true });
  console.log('status page test passed; screenshots in ' + artefacts);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close();
  if (service) {
    service.kill('SIGTERM');
    await new Promise((r) => { if (service.exitCode !== null) r(); else service.on('exit', r); });
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
