/*
 * Holds the status page as three texts built into the program, so it needs no files beside the
 * executable. The HTML is an empty frame that loads the style sheet and the script; the script
 * fetches "stato.json" at an interval and writes the values into the frame. The three are tied
 * together by element ids and class names, and the script also by the member names of the JSON,
 * which come partly from the observer and partly from the listener ("versione", "directory"). A
 * name changed in one place must be changed in the others, since nothing checks them at build
 * time.
 */
#include "api/admin/StatusPage.h"

namespace corvan {

// The ids are what the script looks up: if one is missing, getElementById gives null and the
// refresh ends in the error message. `defer` runs the script after the document is parsed, so the
// elements exist by then. The dashes stand until the first answer arrives, and the three hidden
// paragraphs appear only when they have a text to show. Links are relative, as the page is served
// at "/". Style and script stay in their own resources because the page's policy blocks inline
// ones. The order of the column headings must match the column lists given to riempi.
const char* const kStatusPageHtml = R"PAGE(<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>CorvanTermSrv</title>
<link rel="stylesheet" href="pagina.css">
<script src="pagina.js" defer></script>
</head>
<body>
<header>
  <h1>CorvanTermSrv</h1>
  <dl class="sommario">
    <div><dt>Versione</dt><dd id="versione">&ndash;</dd></div>
    <div><dt>Attivo da</dt><dd id="uptime">&ndash;</dd></div>
    <div><dt>Directory utenti</dt><dd id="directory" class="badge">&ndash;</dd></div>
    <div><dt>Turni tra i processi</dt><dd id="turni" class="badge">&ndash;</dd></div>
    <div><dt>Aggiornato</dt><dd id="aggiornato">&ndash;</dd></div>
  </dl>
  <p id="directory-motivo" class="motivo" hidden></p>
  <p id="turni-motivo" class="motivo" hidden></p>
  <p id="errore-pagina" class="motivo" hidden></p>
</header>
<main>
  <section>
    <h2>Terminali collegati <span id="n-terminali" class="conta"></span></h2>
    <div class="scorre"><table>
      <thead><tr><th>Utente</th><th>Nome</th><th>Indirizzo</th><th>Ultima richiesta</th><th>Login</th></tr></thead>
      <tbody id="terminali"></tbody>
    </table></div>
  </section>
  <section>
    <h2>Rotte, ultimi 15 minuti</h2>
    <div class="scorre"><table>
      <thead><tr><th>Rotta</th><th class="n">Richieste</th><th class="n">Fallite</th><th class="n">p50</th><th class="n">p99</th><th>Per minuto <span class="legenda"><span class="l-richieste">richieste</span> <span class="l-fallite">fallite</span></span></th></tr></thead>
      <tbody id="rotte"></tbody>
    </table></div>
  </section>
  <section>
    <h2>Ultimi errori</h2>
    <div class="scorre"><table>
      <thead><tr><th>Quando</th><th>Rotta</th><th>Utente</th><th>Nome</th><th class="n">HTTP</th><th>Messaggio</th></tr></thead>
      <tbody id="errori"></tbody>
    </table></div>
  </section>
</main>
</body>
</html>
)PAGE";

// Classes such as ok, ko, fallite and f are put on by the script, not by the HTML: a row turns red
// in its failures cell only when the row has "fallite" and the cell "f". Colours that must work on
// both light and dark backgrounds are half transparent or currentColor. The chart's 150 by 36
// pixels equal the viewBox the script draws in, so one unit is one pixel; on narrow screens, at
// 100 by 30, the drawing shrinks by the smaller ratio, 100/150, and keeps its proportions. Wide
// tables scroll inside .scorre instead of widening the page.
const char* const kStatusPageCss = R"CSS(
:root { color-scheme: light dark; --bordo: #8884; --ok: #1a7f37; --ko: #c62828; }
* { box-sizing: border-box; }
body { font: 15px/1.4 system-ui, sans-serif; margin: 0; padding: 0.75rem; max-width: 72rem; margin-inline: auto; }
h1 { font-size: 1.4rem; margin: 0 0 0.5rem; }
h2 { font-size: 1.1rem; margin: 1.25rem 0 0.4rem; }
.sommario { display: flex; flex-wrap: wrap; gap: 0.5rem 1.5rem; margin: 0; }
.sommario div { min-width: 8rem; }
dt { font-size: 0.8rem; opacity: 0.7; }
dd { margin: 0; font-weight: 600; }
.badge.ok { color: var(--ok); }
.badge.ko { color: var(--ko); }
.motivo { color: var(--ko); overflow-wrap: anywhere; }
.conta { font-weight: normal; opacity: 0.7; }
.scorre { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.3rem 0.5rem; border-bottom: 1px solid var(--bordo); vertical-align: top; }
td { overflow-wrap: anywhere; }
.n { text-align: right; white-space: nowrap; }
tr.fallite td.f { color: var(--ko); font-weight: 600; }
.grafico { display: block; width: 150px; height: 36px; }
.grafico .asse { stroke: #999; stroke-width: 2; }
.grafico polyline { fill: none; stroke-width: 1.5; stroke-linejoin: round; }
.grafico .serie-richieste { stroke: currentColor; }
.grafico .serie-fallite { stroke: var(--ko); }
.legenda { font-weight: normal; font-size: 0.8rem; opacity: 0.8; }
.l-richieste::before, .l-fallite::before { content: ""; display: inline-block; width: 0.9em; height: 2px; vertical-align: middle; margin-right: 0.2em; background: currentColor; }
.l-fallite::before { background: var(--ko); }
#rotte td:first-child, td.data { white-space: nowrap; }
@media (max-width: 40rem) { body { font-size: 14px; padding: 0.5rem; } th, td { padding: 0.25rem 0.3rem; } .grafico { width: 100px; height: 30px; } }
)CSS";

// "?ogni=10" in the page's address refreshes every 10 seconds; text, 0 or 301 fail the range test,
// NaN included, and give 5. durata turns 90061 seconds into "1g 1h 1m 1s". In grafico 15 minutes
// lie 146/14, about 10.4 units, apart; the busiest minute reaches y 2 and zero sits at 34.
// `massimo` starts at 1 so that an idle route does not divide by zero. A failed fetch, or an error
// inside mostra, shows the message and leaves the earlier figures standing; the timer goes on, and
// the next success hides the message again.
const char* const kStatusPageJs = R"JS('use strict';
(function () {
  var ogni = parseInt(new URLSearchParams(location.search).get('ogni'), 10);
  if (!(ogni >= 1 && ogni <= 300)) ogni = 5;
  var aggiornamenti = 0;

  function testo(id, valore) { document.getElementById(id).textContent = valore; }
  // Dates and times as in Italy: 14/12/2026 17:33:28, 24 hours.
  function due(n) { return (n < 10 ? '0' : '') + n; }
  function orario(d) { return due(d.getHours()) + ':' + due(d.getMinutes()) + ':' + due(d.getSeconds()); }
  function dataOra(d) { return due(d.getDate()) + '/' + due(d.getMonth() + 1) + '/' + d.getFullYear() + ' ' + orario(d); }
  function ora(iso) { var d = new Date(iso); return isNaN(d) ? '' : dataOra(d); }
  function durata(s) {
    s = Math.floor(s);
    var g = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
    return (g ? g + 'g ' : '') + (g || h ? h + 'h ' : '') + m + 'm ' + (s % 60) + 's';
  }
  function ms(s) { return s === null || s === undefined ? '\u2013' : (s * 1000).toFixed(s < 0.1 ? 1 : 0) + ' ms'; }

  // Every value is set with textContent: nothing from the service becomes markup.
  function riempi(id, righe, colonne, classe) {
    var corpo = document.getElementById(id);
    var frammento = document.createDocumentFragment();
    righe.forEach(function (r) {
      var tr = document.createElement('tr');
      if (classe) tr.className = classe(r);
      colonne.forEach(function (c) {
        var td = document.createElement('td');
        var valore = c[0](r);
        if (valore instanceof Node) td.appendChild(valore);
        else td.textContent = String(valore);
        if (c[1]) td.className = c[1];
        tr.appendChild(td);
      });
      frammento.appendChild(tr);
    });
    corpo.replaceChildren(frammento);
  }

  // Requests and failures per minute of one route, the oldest minute on the
  // left: two lines rising from a base line, scaled to the busiest minute. Drawn
  // here, as SVG elements with classes (no style attributes: the page's
  // policy allows its own style sheet only).
  var SVG = 'http://www.w3.org/2000/svg', LARGO = 150, ALTO = 36, MARGINE = 2;
  function elemento(nome, attributi) {
    var e = document.createElementNS(SVG, nome);
    Object.keys(attributi).forEach(function (a) { e.setAttribute(a, attributi[a]); });
    return e;
  }
  function grafico(rotta, minuti) {
    var massimo = 1;
    minuti.forEach(function (m) { massimo = Math.max(massimo, m.richieste); });
    var passo = minuti.length > 1 ? (LARGO - 2 * MARGINE) / (minuti.length - 1) : 0;
    function punti(campo) {
      return minuti.map(function (m, i) {
        var x = MARGINE + i * passo, y = ALTO - MARGINE - (ALTO - 2 * MARGINE) * m[campo] / massimo;
        return x.toFixed(1) + ',' + y.toFixed(1);
      }).join(' ');
    }
    var svg = elemento('svg', { 'class': 'grafico', viewBox: '0 0 ' + LARGO + ' ' + ALTO, role: 'img' });
    var titolo = elemento('title', {});
    var totale = 0, fallite = 0;
    minuti.forEach(function (m) { totale += m.richieste; fallite += m.fallite; });
    titolo.textContent = rotta + ': ' + totale + ' richieste, ' + fallite + ' fallite negli ultimi ' +
      minuti.length + ' minuti (massimo ' + massimo + ' al minuto)';
    svg.appendChild(titolo);
    svg.appendChild(elemento('polyline', { 'class': 'serie-richieste', points: punti('richieste') }));
    svg.appendChild(elemento('polyline', { 'class': 'serie-fallite', points: punti('fallite') }));
    // Last, so that a minute without requests or failures shows as the base line alone.
    svg.appendChild(elemento('line', { 'class': 'asse', x1: MARGINE, y1: ALTO - MARGINE, x2: LARGO - MARGINE, y2: ALTO - MARGINE }));
    return svg;
  }

  function mostra(s) {
    testo('versione', s.versione || '');
    testo('uptime', durata(s.uptime || 0));
    var d = document.getElementById('directory');
    d.textContent = s.directory && s.directory.pronto ? 'risponde' : 'non risponde';
    d.className = 'badge ' + (s.directory && s.directory.pronto ? 'ok' : 'ko');
    var motivo = document.getElementById('directory-motivo');
    motivo.textContent = s.directory && !s.directory.pronto ? s.directory.motivo || '' : '';
    motivo.hidden = !motivo.textContent;
    var turni = s.turni || {};
    var t = document.getElementById('turni');
    t.textContent = turni.senzaDatabase ? 'solo in questo processo' : 'database dei turni';
    t.className = 'badge ' + (turni.senzaDatabase ? 'ko' : 'ok');
    var tm = document.getElementById('turni-motivo');
    tm.textContent = turni.senzaDatabase ? 'Turni senza database dal ' + ora(turni.dal) + ': ' + (turni.motivo || '') : '';
    tm.hidden = !tm.textContent;
    var tutti = s.terminaliInTutto || s.terminali.length;
    testo('n-terminali', '(' + (tutti > s.terminali.length ? s.terminali.length + ' di ' + tutti : tutti) + ')');
    riempi('terminali', s.terminali, [
      [function (t) { return t.utente; }], [function (t) { return t.nome || ''; }], [function (t) { return t.indirizzo; }],
      [function (t) { return ora(t.ultimaRichiesta); }, 'data'], [function (t) { return ora(t.ultimoLogin); }, 'data']]);
    riempi('rotte', s.rotte, [
      [function (r) { return r.rotta; }], [function (r) { return r.conteggio; }, 'n'],
      [function (r) { return r.fallite; }, 'n f'], [function (r) { return ms(r.p50); }, 'n'],
      [function (r) { return ms(r.p99); }, 'n'], [function (r) { return grafico(r.rotta, r.minuti || []); }]],
      function (r) { return r.fallite ? 'fallite' : ''; });
    riempi('errori', s.errori, [
      [function (e) { return ora(e.quando); }, 'data'], [function (e) { return e.rotta; }],
      [function (e) { return e.utente || ''; }], [function (e) { return e.nome || ''; }],
      [function (e) { return e.codice; }, 'n'],
      [function (e) { return e.messaggio; }]]);
  }

  function aggiorna() {
    fetch('stato.json', { cache: 'no-store', credentials: 'same-origin' })
      .then(function (r) { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
      .then(function (s) {
        mostra(s);
        aggiornamenti += 1;
        document.body.dataset.aggiornamenti = String(aggiornamenti);
        testo('aggiornato', orario(new Date()));
        document.getElementById('errore-pagina').hidden = true;
      })
      .catch(function (e) {
        var p = document.getElementById('errore-pagina');
        p.textContent = 'Aggiornamento non riuscito: ' + e.message;
        p.hidden = false;
      });
  }

  aggiorna();
  setInterval(aggiorna, ogni * 1000);
})();
)JS";

}  // namespace corvan
