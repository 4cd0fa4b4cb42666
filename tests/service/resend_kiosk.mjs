// The kiosk in headless Chromium asks for a lost invoice again: the folio of an invoiced note,
// the 409 screen's "Reenviar mi factura", a wrong RFC, then the right one, and both files
// downloaded. Run by test_resend.py; prints what it saw as JSON on its last line.
//
// Environment: KIOSK_URL, KIOSK_FOLIO, KIOSK_WRONG_RFC, KIOSK_RFC.

import { strict as assert } from 'node:assert';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const env = process.env;
const profile = mkdtempSync(path.join(tmpdir(), 'kiosk-resend-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  acceptDownloads: true,
});
const seen = {};
try {
  const page = await browser.newPage();
  await page.goto(env.KIOSK_URL);
  await page.waitForSelector('#p-inicio.activa');
  // A scanner types the folio and Enter.
  await page.keyboard.type(env.KIOSK_FOLIO);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#p-aviso.activa');
  seen.refusal = await page.textContent('#aviso-mensaje');
  await page.waitForSelector('#btn-aviso-reenviar:not(.oculto)');
  await page.click('#btn-aviso-reenviar');
  await page.waitForSelector('#p-reenviar.activa');

  await page.keyboard.type(env.KIOSK_WRONG_RFC);
  await page.click('#btn-reenviar');
  await page.waitForFunction(() => document.getElementById('reenviar-motivo').textContent ===
                             'El RFC no coincide' &&
                             document.getElementById('p-reenviar').classList.contains('activa'));
  seen.wrong = await page.textContent('#reenviar-motivo');

  await page.keyboard.type(env.KIOSK_RFC);
  await page.click('#btn-reenviar');
  await page.waitForSelector('#p-listo.activa');
  seen.told = await page.textContent('#listo-correo');
  for (const [id, key] of [['#btn-pdf', 'pdf'], ['#btn-xml', 'xml']]) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(id)]);
    seen[key] = { name: download.suggestedFilename(),
                  base64: readFileSync(await download.path()).toString('base64') };
  }
  assert.ok(seen.pdf && seen.xml);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(seen));
