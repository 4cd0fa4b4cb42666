// The kiosk in headless Chromium against the real service: the whole road of one invoice, a
// refused note, a customer with an incomplete address, a scanned folio under the general
// public with another RFC, a failed invoicing of a note still open, an invoice whose mail the
// server refuses, and two kiosks invoicing one note at once. Run by test_kiosk_e2e.py, which
// brings the service up and reads the mail afterwards.
//
// Environment: KIOSK_URL (the kiosk's address), KIOSK_OUT (folder for the screenshots and
// results.json), KIOSK_FOLIOS (JSON: the sample's showcase folios by case).

import { strict as assert } from 'node:assert';
import { mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const url = process.env.KIOSK_URL;
const out = process.env.KIOSK_OUT;
const folios = JSON.parse(process.env.KIOSK_FOLIOS);
const results = { invoices: [] };

const profile = mkdtempSync(path.join(tmpdir(), 'kiosk-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
  viewport: { width: 1280, height: 800 },
  reducedMotion: 'reduce',
  acceptDownloads: true,
  locale: 'es-MX',
});

const errors = [];
let step = 0;

async function openKiosk() {
  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  // Chromium logs every 404/409 answer as a failed resource; those answers are expected here.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(`console: ${m.text()}`);
  });
  await page.goto(url);
  await page.waitForSelector('#p-inicio.activa');
  return page;
}

async function shot(page, name) {
  step += 1;
  const file = path.join(out, `${String(step).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot ${file}`);
}

const screen = (page, id) => page.waitForSelector(`#${id}.activa`, { timeout: 60000 });
const text = (page, selector) => page.locator(selector).innerText();

// The folio typed on the on-screen keypad, from the idle screen.
async function typeFolio(page, folio, name) {
  await page.click('#btn-empezar');
  await screen(page, 'p-folio');
  for (const digit of folio) await page.click(`#teclado-folio [data-tecla="${digit}"]`);
  assert.equal(await text(page, '#folio-valor'), folio);
  if (name) await shot(page, name);
  await page.click('#btn-buscar-nota');
}

async function toIdle(page) {
  await page.locator('.pantalla.activa [data-accion="inicio"]').first().click();
  await screen(page, 'p-inicio');
}

async function invoiceShownCustomer(page, name) {
  await page.click('#btn-facturar');
  return invoiceDone(page, name);
}

// The invoice's screen after a tap on "Facturar": the files download.
async function invoiceDone(page, name) {
  await screen(page, 'p-listo');
  await shot(page, name);
  const pdf = await page.getAttribute('#btn-pdf', 'href');
  const xml = await page.getAttribute('#btn-xml', 'href');
  assert.match(pdf, /^\/files\/[^/\\]+\.pdf$/, 'the PDF link is a /files/ address');
  assert.match(xml, /^\/files\/[^/\\]+\.xml$/, 'the XML link is a /files/ address');

  // The PDF through the button itself, as a customer's tap downloads it.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-pdf')]);
  const pdfBytes = readFileSync(await download.path());
  assert.equal(pdfBytes.subarray(0, 5).toString('latin1'), '%PDF-', 'the PDF download is a PDF');
  // The XML through its link's address.
  const answer = await page.request.get(new URL(xml, url).href);
  assert.equal(answer.status(), 200);
  const xmlText = await answer.text();
  assert.match(xmlText, /^(\uFEFF)?<\?xml/, 'the XML download is XML');
  assert.match(xmlText, /Comprobante/);
  return {
    pdf: decodeURIComponent(pdf.split('/').pop()),
    xml: decodeURIComponent(xml.split('/').pop()),
    pdfSize: pdfBytes.length,
    correo: await text(page, '#listo-correo'),
  };
}

try {
  const page = await openKiosk();

  // Idle: the company's name and the promotions.
  await page.waitForFunction(() => document.querySelectorAll('img.promo').length > 0);
  await page.waitForFunction(() => [...document.querySelectorAll('img.promo')].some((i) => i.complete && i.naturalWidth > 0));
  assert.equal(await text(page, '#empresa-nombre'), 'FERRETERIA EL CONSTRUCTOR SA DE CV');
  await shot(page, 'inicio');

  // The whole road of one invoice.
  const folio = folios.facturable[0];
  await typeFolio(page, folio, 'folio');
  await screen(page, 'p-nota');
  assert.equal(await text(page, '#nota-folio'), folio);
  assert.equal(await page.locator('#nota-partidas tr').count(), 3);
  await shot(page, 'nota');
  await page.click('#btn-nota-continuar');
  await screen(page, 'p-cliente');
  const ficha = await text(page, '#cliente-ficha');
  assert.match(ficha, /GOMA800101AB1/);
  assert.match(ficha, /MARIA GONZALEZ MARTINEZ/);
  await shot(page, 'cliente');
  const first = await invoiceShownCustomer(page, 'factura-lista');
  assert.match(first.correo, /maria\.gonzalez@correo\.example/);
  assert.match(first.correo, /contabilidad@gonzalez\.example/);
  results.invoices.push({ folio, ...first, to: ['maria.gonzalez@correo.example', 'contabilidad@gonzalez.example'] });
  await toIdle(page);

  // A refused note: its message as the service gives it.
  await typeFolio(page, folios.cancelada[0]);
  await screen(page, 'p-aviso');
  assert.equal(await text(page, '#aviso-mensaje'), 'La nota se encuentra CANCELADA');
  await shot(page, 'nota-cancelada');
  await toIdle(page);

  // A customer with an incomplete fiscal address.
  await typeFolio(page, folios['sin-codigo-postal'][0]);
  await screen(page, 'p-nota');
  await page.click('#btn-nota-continuar');
  await screen(page, 'p-aviso');
  assert.equal(await text(page, '#aviso-mensaje'), 'Es necesario configurar [Código Postal] del cliente');
  assert.ok(await page.isVisible('#btn-aviso-otro-rfc'), 'another RFC is offered');
  await shot(page, 'cliente-sin-codigo-postal');
  await toIdle(page);

  // The invoiced note again: the service refuses it.
  await typeFolio(page, folio);
  await screen(page, 'p-aviso');
  assert.equal(await text(page, '#aviso-mensaje'), 'La nota se encuentra FACTURADA');
  await shot(page, 'nota-ya-facturada');
  await toIdle(page);

  // A scanned folio (digits and Enter from the scanner) under the general public: the kiosk
  // asks for the RFC, typed on the on-screen keyboard.
  await page.keyboard.type(folios['publico-general'][0]);
  await page.keyboard.press('Enter');
  await screen(page, 'p-nota');
  await page.click('#btn-nota-continuar');
  await screen(page, 'p-rfc');
  for (const c of 'TAGS850707PL1') await page.click(`#teclado-rfc [data-tecla="${c}"]`);
  await shot(page, 'rfc');
  await page.click('#btn-buscar-rfc');
  await screen(page, 'p-cliente');
  assert.match(await text(page, '#cliente-ficha'), /SOFIA TAMEZ GARZA/);
  await shot(page, 'cliente-por-rfc');
  await toIdle(page);

  // Two kiosks show the same note.
  const second = folios.facturable[1];
  const other = await openKiosk();
  for (const p of [page, other]) {
    await typeFolio(p, second);
    await screen(p, 'p-nota');
    await p.click('#btn-nota-continuar');
    await screen(p, 'p-cliente');
  }

  // The ERP refuses one invoicing while the note stays open: the kiosk, having looked the note
  // up again, offers to try again, and that leads back to the customer's data.
  await other.route('**/tarqapi/v1/nota/facturar', (route) =>
    route.fulfill({
      status: 500,
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ 'error ali: ': 'Exception occurred. (Sin timbres disponibles)' }),
    }),
  );
  await other.click('#btn-facturar');
  await screen(other, 'p-aviso');
  assert.equal(await text(other, '#aviso-titulo'), 'No fue posible generar la factura');
  assert.equal(await text(other, '#aviso-mensaje'), 'Sin timbres disponibles');
  await shot(other, 'facturacion-fallida');
  await other.unroute('**/tarqapi/v1/nota/facturar');
  await other.click('#btn-aviso-reintentar');
  await screen(other, 'p-cliente');

  // Both kiosks invoice the note at once: one gets the invoice; the other, refused by the ERP,
  // finds the note invoiced and says so, as the lookup of an invoiced note does.
  await Promise.all([page.click('#btn-facturar'), other.click('#btn-facturar')]);
  const ended = (p) => p.waitForSelector('#p-listo.activa, #p-aviso.activa', { timeout: 60000 });
  await Promise.all([ended(page), ended(other)]);
  const invoiced = [];
  for (const p of [page, other]) if (await p.isVisible('#p-listo')) invoiced.push(p);
  assert.equal(invoiced.length, 1, 'exactly one kiosk gets the invoice');
  const [winner, loser] = invoiced[0] === page ? [page, other] : [other, page];
  // The mail server refuses this customer's only address: the kiosk says the mail did not go
  // and still offers the files.
  const secondInvoice = await invoiceDone(winner, 'segunda-factura-sin-correo');
  assert.equal(secondInvoice.correo, 'No pudimos enviar el correo; descargue sus archivos aquí.');
  results.invoices.push({ folio: second, ...secondInvoice, to: ['sin-correo@tarq.invalid'],
                          refused: ['compras@delsol.example'] });
  assert.equal(await text(loser, '#aviso-titulo'), 'Este ticket no se puede facturar');
  assert.equal(await text(loser, '#aviso-mensaje'), 'La nota se encuentra FACTURADA');
  await shot(loser, 'misma-nota-ya-facturada');
  await loser.click('#btn-aviso-reintentar');
  await screen(loser, 'p-folio');
  assert.equal(await text(loser, '#folio-valor'), second);

  assert.deepEqual(errors, [], 'no script errors in the page');
} finally {
  writeFileSync(path.join(out, 'results.json'), JSON.stringify(results, null, 2));
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
