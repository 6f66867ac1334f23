// The status page of the administration listener in Debian's chromium, driven
// by playwright-core (no browser download): the real executable over a fresh
// copy of the demo databases, a few terminal requests, then the page must show
// the logged-in terminal with its user's name, the route counts with a chart
// of the last 15 minutes each, dates and times in the Italian form, and take
// in later requests by refreshing itself, without a reload. Screenshots are
// kept as artefacts.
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
  check(await cell('terminali', 0, 1) === 'MARIO', 'name of the user beside the code');
  check(await cell('terminali', 0, 2) === '127.0.0.1', 'address of the terminal');
  // 14/12/2026 17:33:28: day, month, year, 24-hour time.
  const dataItaliana = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2}):(\d{2})$/;
  // The page's times are of this run: today's, or yesterday's when the run
  // crossed midnight.
  const giorni = [new Date(), new Date(Date.now() - 86400000)];
  for (const [nome, testo] of [['last request', await cell('terminali', 0, 3)], ['login', await cell('terminali', 0, 4)],
    ['failure', await cell('errori', 0, 0)]]) {
    const m = dataItaliana.exec(testo);
    check(m !== null, `${nome} time in the form 14/12/2026 17:33:28: "${testo}"`);
    check(giorni.some((g) => Number(m[1]) === g.getDate() && Number(m[2]) === g.getMonth() + 1 &&
      Number(m[3]) === g.getFullYear()), `${nome} time is of this run, day first: "${testo}"`);
    check(Number(m[4]) < 24 && Number(m[5]) < 60, `${nome} time on the 24-hour clock: "${testo}"`);
  }
  check(/^\d{2}:\d{2}:\d{2}$/.test(await page.locator('#aggiornato').textContent()), 'refresh time in 24-hour form');
  check(await page.locator('#n-terminali').textContent() === '(1)', 'number of terminals');
  check(await routeCount('/user/login') === 1, 'login counted once');
  check(await routeCount('/user/ditte') === 1, 'company list counted once');
  check(await routeCount('/FastDDT/InputDoc') === 1, 'refusal counted');
  check((await page.locator('#errori tr').count()) === 1, 'one failure listed');
  check(await cell('errori', 0, 2) === '7', 'user code of the failure');
  check(await cell('errori', 0, 3) === '', 'no name for a user who did not log in');

  // Each route's chart: requests and failures, one point per minute of the
  // last 15, the current minute on the right.
  const grafici = await page.evaluate(() => [...document.querySelectorAll('#rotte tr')].map((tr) => {
    const svg = tr.querySelector('svg.grafico');
    const serie = (c) => {
      const p = svg && svg.querySelector('polyline.' + c);
      return p ? p.getAttribute('points').trim().split(/\s+/).map((xy) => xy.split(',').map(Number)) : [];
    };
    return { rotta: tr.cells[0].textContent, conteggio: Number(tr.cells[1].textContent),
      fallite: Number(tr.cells[2].textContent), richieste: serie('serie-richieste'), ko: serie('serie-fallite'),
      alto: svg ? svg.viewBox.baseVal.height : 0 };
  }));
  check(grafici.length >= 3, 'a row per route');
  for (const g of grafici) {
    check(g.richieste.length === 15 && g.ko.length === 15, `${g.rotta}: 15 points in each series`);
    check(g.richieste.every((p, i) => i === 0 || p[0] > g.richieste[i - 1][0]), `${g.rotta}: minutes left to right`);
    const base = g.alto - 2;
    const sopra = (serie) => serie.some((p) => p[1] < base - 0.05);
    check(sopra(g.richieste) === (g.conteggio > 0), `${g.rotta}: the requests line rises only with requests`);
    check(sopra(g.ko) === (g.fallite > 0), `${g.rotta}: the failures line rises only with failures`);
  }
  check(grafici.find((g) => g.rotta === '/FastDDT/InputDoc').fallite === 1, 'the refusal is a failure on its chart');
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
