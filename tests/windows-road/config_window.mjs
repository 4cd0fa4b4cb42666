// TarqConfig.exe's window driven in headless Chromium from Linux (test_wine_config.py starts
// the program under Wine): the status line; in the folder browser a path that is no folder,
// then a folder without the company table, whose save is refused; the ERP directory chosen by
// typing its path, company, branch and user picked, the port and the SMTP account typed, saved.
// Prints as JSON what the window showed on the way: the status box's paragraphs before and
// after the save, the refusals, the company list's texts, and a start that ends at once.
//
// Environment: CONFIG_URL, ERP_DIR and NO_TABLES_DIR (as the Windows program names them),
// CONFIG_FILE (config.json, as Linux names it), EMP (the company's directory, the list's
// value), SUC, USR, PORT.
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'package.json'));
const {chromium} = require('playwright-core');
const env = process.env;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarqconfig-wine-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// The status box: the "div" after the three button columns; its paragraphs and its whole text.
const status = (page) => page.locator('#tq-window .col-sm-4 ~ div:not(.col-sm-4)').evaluate(
    (box) => ({paragraphs: [...box.querySelectorAll('p')].map((p) => p.textContent),
               text: box.textContent}));
try {
  const page = browser.pages()[0] ?? await browser.newPage();
  page.setDefaultTimeout(60000);
  await page.goto(env.CONFIG_URL);
  const [companies, branches, users] = [0, 1, 2].map((i) => page.locator('select').nth(i));
  await companies.waitFor();
  const before = await status(page);

  const caption = page.getByRole('button', {name: 'Seleccionar Directorio TARQ'});
  const dialog = page.locator('#tq-folders');
  const pathBox = page.locator('#tq-folders-path');
  const choose = page.locator('#tq-folders-choose');
  const openBrowser = async () => {
    await caption.scrollIntoViewIfNeeded();  // the mouse clicks where the page shows it
    const box = await caption.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await dialog.waitFor({state: 'visible'});
    // The browser lists its first folder once the configurator answers; typing before that
    // answer arrives would be overwritten by it.
    await page.waitForFunction(() => !document.getElementById('tq-folders-choose').disabled ||
                                     !document.getElementById('tq-folders-error').hidden);
  };
  await openBrowser();

  // A path that is no folder: said in the browser, and nothing left to choose.
  await pathBox.fill(env.ERP_DIR + '\\no-such-folder');
  await pathBox.press('Enter');
  await page.locator('#tq-folders-error').waitFor({state: 'visible'});
  const invalidPath = {error: await page.locator('#tq-folders-error').textContent(),
                       chooseDisabled: await choose.isDisabled()};

  // A folder without the company table: said in the window; "Guardar" writes nothing.
  await pathBox.fill(env.NO_TABLES_DIR);
  await choose.click();
  await dialog.waitFor({state: 'hidden'});
  const notice = page.getByText('No se encontró Empresas.DBF');
  await notice.waitFor();
  const noTables = {notice: await notice.textContent()};
  await page.getByRole('button', {name: 'Guardar'}).click();
  await page.getByText('No se guardó: seleccione una empresa.').waitFor();
  noTables.configAfterSave = fs.readFileSync(env.CONFIG_FILE, 'utf8');

  await openBrowser();
  await pathBox.fill(env.ERP_DIR);
  await pathBox.press('Enter');
  await page.waitForFunction((p) => document.getElementById('tq-folders-path').value === p &&
                                    !document.getElementById('tq-folders-choose').disabled,
                             env.ERP_DIR);
  await choose.click();
  await page.waitForFunction(() => document.querySelectorAll('select')[0].options.length > 1);
  const companyTexts = await companies.locator('option').allTextContents();
  const noticeLeft = await notice.count();
  await companies.selectOption(env.EMP);
  await page.waitForFunction(() => document.querySelectorAll('select')[1].options.length > 1);
  await branches.selectOption(env.SUC);
  await users.selectOption(env.USR);

  await page.locator('#dirPort').fill(env.PORT);
  const mail = page.locator('.panel').nth(1).locator('input');
  await mail.nth(0).fill('127.0.0.1');
  await mail.nth(1).fill('caja@example.com');
  await mail.nth(2).fill('clave ñ');
  await mail.nth(3).fill('2525');

  await page.getByRole('button', {name: 'Guardar'}).click();
  await page.getByText('Guardado').waitFor();
  const after = await status(page);
  // Started again on the file just written: it answers on the port just saved.
  const hello = await fetch(`http://127.0.0.1:${env.PORT}/tarqapi/v1/hello`).then(
      (r) => r.status, (e) => String(e));
  await page.getByRole('button', {name: 'Detener'}).click();
  await page.waitForFunction(() => !document.body.textContent.includes('Guardado'));
  const stopped = await status(page);

  // A start on a file the service refuses (edited by hand): the service ends a moment after
  // "start" reported success, and the window says why with the log's last entry.
  const saved = fs.readFileSync(env.CONFIG_FILE, 'utf8');
  fs.writeFileSync(env.CONFIG_FILE, saved.replace(`"port":"${env.PORT}"`, '"port":"0"'));
  await page.getByRole('button', {name: 'Iniciar', exact: true}).click();
  await page.getByText('El servicio TARQAPI se detuvo al iniciar').waitFor();
  const refused = await status(page);
  fs.writeFileSync(env.CONFIG_FILE, saved);
  console.log(JSON.stringify({before, after, hello, stopped, refused, invalidPath, noTables,
                              companyTexts, noticeLeft}));
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
