// A kiosk's enrollment in headless Chromium against the real service, with the machine itself
// not counted as a kiosk: a fresh browser sees the enrollment screen and its calls are
// refused; after the enrollment link it invoices a note and downloads the PDF; a page of
// another origin cannot read a note with the kiosk's cookie; after its kiosk is dropped from
// config.json it is refused again. Run by test_enrollment_e2e.py.
//
// Environment: KIOSK_URL, KIOSK_SECRET (the secret of the kiosk's link), KIOSK_CONFIG (the
// service's config.json), KIOSK_FOLIO (a note that can be invoiced), KIOSK_OUT (screenshots),
// KIOSK_ELSEWHERE (a page served from another port of the same host).

import { strict as assert } from 'node:assert';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const url = process.env.KIOSK_URL;
const secret = process.env.KIOSK_SECRET;
const configPath = process.env.KIOSK_CONFIG;
const folio = process.env.KIOSK_FOLIO;
const out = process.env.KIOSK_OUT;
const elsewhere = process.env.KIOSK_ELSEWHERE;
const NOT_ENROLLED = 'Este kiosco no está dado de alta. Pida al encargado el enlace de alta.';

const profile = mkdtempSync(path.join(tmpdir(), 'kiosk-alta-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-sync'],
  viewport: { width: 1280, height: 800 },
  acceptDownloads: true,
  locale: 'es-MX',
});

const screen = (page, id) => page.waitForSelector(`#${id}.activa`, { timeout: 60000 });
const notEnrolledShown = (page) => page.waitForSelector('#sin-alta:not(.oculto)', { timeout: 30000 });
const apiStatus = (page, route) =>
  page.evaluate(async (r) => (await fetch(`/tarqapi/v1${r}`)).status, route);

async function typeFolio(page) {
  await page.click('#btn-empezar');
  await screen(page, 'p-folio');
  for (const digit of folio) await page.click(`#teclado-folio [data-tecla="${digit}"]`);
  await page.click('#btn-buscar-nota');
}

try {
  const page = await browser.newPage();

  // A fresh browser: the enrollment screen, and the API refuses it.
  await page.goto(url);
  await notEnrolledShown(page);
  assert.equal(await page.locator('.sin-alta-texto').innerText(), NOT_ENROLLED);
  await page.screenshot({ path: path.join(out, '01-sin-alta.png') });
  assert.equal(await apiStatus(page, `/nota/${folio}`), 401);
  assert.equal(await apiStatus(page, '/clientes'), 401);

  // A link that is no kiosk's: the screen says so.
  await page.goto(`${url}#alta=${'0'.repeat(32)}`);
  await page.locator('#sin-alta-detalle', { hasText: 'Enlace de alta no válido' }).waitFor();
  assert.equal(new URL(page.url()).hash, '');

  // The enrollment link: the screen goes, the secret leaves the address bar.
  await page.goto(`${url}#alta=${secret}`);
  await page.waitForSelector('#sin-alta.oculto', { state: 'attached', timeout: 30000 });
  assert.equal(new URL(page.url()).hash, '', 'the secret is taken out of the address bar');
  const cookies = await browser.cookies(url);
  const cookie = cookies.find((c) => c.name === 'tarq_kiosco');
  assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', 'an HttpOnly, Strict cookie');
  assert.equal(await page.evaluate(() => document.cookie), '', 'scripts cannot read it');

  // A reload keeps the kiosk enrolled; the note is invoiced and its PDF downloaded.
  await page.reload();
  await page.waitForSelector('#p-inicio.activa');
  assert.ok(await page.isHidden('#sin-alta'));
  await typeFolio(page);
  await screen(page, 'p-nota');
  await page.click('#btn-nota-continuar');
  await screen(page, 'p-cliente');
  await page.click('#btn-facturar');
  await screen(page, 'p-listo');
  await page.screenshot({ path: path.join(out, '02-factura-lista.png') });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-pdf')]);
  const pdf = readFileSync(await download.path());
  assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-', 'the PDF downloads');

  // A page of another origin (another port of this host: the same site for the cookie) in the
  // kiosk's browser cannot read a note, with the cookie or without it.
  const other = await browser.newPage();
  await other.goto(elsewhere);
  const stolen = await other.evaluate(async (note) => {
    const tries = {};
    for (const credentials of ['include', 'omit']) {
      try {
        const r = await fetch(note, { credentials });
        tries[credentials] = { status: r.status, body: await r.text() };
      } catch (e) {
        tries[credentials] = { error: String(e) };
      }
    }
    return tries;
  }, new URL(`/tarqapi/v1/nota/${folio}`, url).href);
  assert.ok(stolen.include.error, `with the cookie the answer is not readable: ${JSON.stringify(stolen.include)}`);
  assert.equal(stolen.omit.status, 401, `without the cookie the service refuses: ${JSON.stringify(stolen.omit)}`);
  await other.close();

  // The kiosk is dropped (as a save of the configurator does): refused at its next call.
  const config = JSON.parse(readFileSync(configPath, 'utf8'));
  config.kioscos = config.kioscos.filter((k) => k.nombre !== 'Caja 1');
  writeFileSync(configPath, JSON.stringify(config));
  await page.locator('#p-listo [data-accion="inicio"]').click();
  await screen(page, 'p-inicio');
  await typeFolio(page);
  await notEnrolledShown(page);
  await page.screenshot({ path: path.join(out, '03-dado-de-baja.png') });
  assert.equal(await apiStatus(page, `/nota/${folio}`), 401);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
