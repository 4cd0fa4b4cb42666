// The mail account's sign-in in TarqConfig's window, in headless Chromium; run by
// test_signin_e2e.py, which checks config.json afterwards.
//   ROAD_STEP=microsoft  the device code shown large with "Copiar", cancelled once, then typed at
//                        the authorization server's verification page; signed in; saved; with
//                        ROAD_MAIL, "Probar correo" sends there with the account, and the
//                        refresh token the provider rotated meanwhile is saved again.
//   ROAD_STEP=google     the account must sign in again (mail section and status box); Microsoft's
//                        button names the setting to fill; Google's page (opened in the browser,
//                        and here from the window's link) comes back to the window's address (a redirect with another state
//                        is turned away); signed in, the warning gone; saved.
// Environment: WINDOW_URL, ROAD_STEP, ROAD_USER, ROAD_MAIL (optional), ROAD_OUT (optional: a
// folder for screenshots of the window).

import { strict as assert } from 'node:assert';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const url = process.env.WINDOW_URL;
const step = process.env.ROAD_STEP;
const user = process.env.ROAD_USER;
const testMail = process.env.ROAD_MAIL;
const shots = process.env.ROAD_OUT;
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${step}-${name}.png`), fullPage: true });
};

const profile = mkdtempSync(path.join(tmpdir(), 'tarqconfig-signin-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  // The authorization server's certificate comes from the test's own authority.
  ignoreHTTPSErrors: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-sync'],
});

async function save(page) {
  await page.getByRole('button', { name: 'Guardar' }).click();
  await page.getByText('Guardado').waitFor();
}

try {
  const page = browser.pages()[0] ?? await browser.newPage();
  await page.goto(url);
  const section = page.locator('.tq-sesion');
  await page.getByRole('button', { name: 'Iniciar sesión con Microsoft' }).waitFor();

  if (step === 'microsoft') {
    const code = page.locator('.tq-codigo-usuario');
    await page.getByRole('button', { name: 'Iniciar sesión con Microsoft' }).click();
    await code.waitFor();
    const first = await code.inputValue();
    assert.match(first, /^[0-9A-F]{8}$/);
    await section.locator('.tq-espera').waitFor();  // progress while waiting
    // Cancelled: the code goes; a new sign-in gets a new one.
    await section.getByRole('button', { name: 'Cancelar' }).click();
    await code.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Iniciar sesión con Microsoft' }).click();
    await code.waitFor();
    const userCode = await code.inputValue();
    assert.notEqual(userCode, first);
    await shot(page, 'codigo');
    await section.getByRole('button', { name: 'Copiar' }).click();
    await section.getByRole('button', { name: /^Cop(iado|ie con Ctrl\+C)$/ }).waitFor();
    const verification = await section.locator('a').first().getAttribute('href');
    assert.match(verification, /^https:\/\/localhost:\d+\/device$/);

    // The installer types the code at the provider's page, as on a phone.
    const provider = await browser.newPage();
    await provider.goto(verification);
    await provider.locator('#user_code').fill(userCode);
    await provider.locator('#approve').click();
    await provider.getByText('Approved').waitFor();
    await provider.close();

    // The window learns it by itself, within a poll or two.
    await page.getByText(`Microsoft: ${user} \u2014 sesión iniciada. Pulse Guardar para conservarla.`)
        .waitFor({ timeout: 30000 });
    assert.equal(await code.count(), 0);
    await shot(page, 'sesion-iniciada');
    assert.doesNotMatch(await page.content(), /rt-[A-Za-z0-9_-]{8}/, 'no token on the page');
    await save(page);
    await page.getByText(`Microsoft: ${user} \u2014 sesión iniciada.`, { exact: true }).waitFor();
    await section.getByRole('button', { name: 'Usar contraseña' }).waitFor();

    if (testMail) {
      await page.locator('.panel').nth(1).locator('input').nth(4).fill(testMail);
      await page.getByRole('button', { name: 'Probar correo' }).click();
      await page.getByText(`Correo de prueba enviado a ${testMail}.`).waitFor();
      // The provider rotated the refresh token: the window keeps the new one for "Guardar".
      await page.getByText(`Microsoft: ${user} \u2014 sesión iniciada. Pulse Guardar para conservarla.`)
          .waitFor();
      await save(page);
    }
  } else if (step === 'google') {
    const again = 'La cuenta de correo necesita iniciar sesión de nuevo: AADSTS50173: The provided ' +
                  'grant has expired.';
    // In the mail section and in the status box.
    await section.getByText(again).waitFor();
    assert.equal(await page.getByText(again).count(), 2);
    await shot(page, 'iniciar-de-nuevo');

    await page.getByRole('button', { name: 'Iniciar sesión con Microsoft' }).click();
    await section.getByText(/llene el ajuste TARQ_OAUTH_MICROSOFT_CLIENT_ID/).waitFor();

    await page.getByRole('button', { name: 'Iniciar sesión con Google' }).click();
    const link = section.getByRole('link', { name: 'abra esta dirección' });
    await link.waitFor();
    // The browser was started at that address (the test's stand-in notes it): no word of failing.
    assert.equal(await section.getByText('No se pudo abrir el navegador').count(), 0);
    const authorize = new URL(await link.getAttribute('href'));
    assert.equal(authorize.searchParams.get('code_challenge_method'), 'S256');
    assert.equal(authorize.searchParams.get('response_type'), 'code');
    const redirect = new URL(authorize.searchParams.get('redirect_uri'));
    assert.equal(redirect.hostname, '127.0.0.1');
    assert.equal(redirect.port, new URL(url).port, 'the window\'s own address');

    // A redirect that is not this sign-in's is turned away, and the sign-in keeps waiting.
    const other = await browser.newPage();
    await other.goto(`${redirect.origin}/?code=forged&state=not-this-one`);
    await other.getByText('no corresponde al inicio de sesión en curso').waitFor();
    await other.close();
    await link.waitFor();

    const provider = await browser.newPage();
    await provider.goto(authorize.href);  // Google's page answers at once here
    await provider.getByText('TarqConfig recibió la autorización').waitFor();
    await provider.close();

    await page.getByText(`Google: ${user} \u2014 sesión iniciada. Pulse Guardar para conservarla.`)
        .waitFor({ timeout: 30000 });
    // The same answer again, after the sign-in: nobody is waiting for it any more.
    const late = await browser.newPage();
    await late.goto(`${redirect.origin}/?code=again&state=x`);
    await late.getByText('TarqConfig no espera ningún inicio de sesión').waitFor();
    await late.close();
    assert.equal(await page.getByText(again).count(), 0, 'signing in again clears the warning');
    await save(page);
    await page.getByText(`Google: ${user} \u2014 sesión iniciada.`, { exact: true }).waitFor();
  } else {
    throw new Error(`unknown step ${step}`);
  }
  console.log(`road ${step}: done`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
