// The configurator end to end: the real TarqConfig with a fake service manager, its window in
// headless Chromium. The installer chooses the ERP directory with the folder browser, picks a
// company, a branch and a user, types the SMTP account and saves; config.json and the service
// manager's calls are then checked, and closing the window ends the program. On the way: a path
// that is no folder, and a folder without the company table, which cannot be saved; two kiosks
// enrolled and one dropped before the save, which writes the other's hash only.
import test, {after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import net from 'node:net';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'package.json'));
const {chromium} = require('playwright-core');

const TARQCONFIG = process.env.TARQCONFIG;
const DBFWRITE = process.env.DBFWRITE;
const PASSWORD_KEY = process.env.TARQ_PASSWORD_KEY ?? '#PlumKQZ842';

function rc4(key, data) {
  const s = [...Array(256).keys()];
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i] + key[i % key.length]) & 255;
    [s[i], s[j]] = [s[j], s[i]];
  }
  const out = Buffer.alloc(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; n++) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    [s[i], s[j]] = [s[j], s[i]];
    out[n] = data[n] ^ s[(s[i] + s[j]) & 255];
  }
  return out;
}

function writeTable(file, fields, records) {
  const description = path.join(path.dirname(file), path.basename(file) + '.json');
  fs.writeFileSync(description, JSON.stringify({format: 'vfp', codepage: 3, fields, records}));
  execFileSync(DBFWRITE, [description, file]);
  fs.rmSync(description);
}

function script(file, text) {
  fs.writeFileSync(file, text, {mode: 0o755});
}

const firstConfig = '{"port":"8080","smtp":{"port":25},"Colors":{"header":"#fff"}}';

// A scratch machine: registry, install folder, fake service manager, ERP directory.
function machine() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarqconfig-e2e-'));
  const install = path.join(root, 'inst');
  const erp = path.join(root, 'erp');
  const emp = path.join(erp, 'emp1');
  fs.mkdirSync(path.join(install, 'libxslt'), {recursive: true});
  fs.mkdirSync(emp, {recursive: true});
  fs.writeFileSync(path.join(install, 'libxslt', 'xfrxlib.fll'), 'FLL');
  const key = path.join(root, 'registry', 'HKEY_CURRENT_USER', 'Software', 'Tarq', 'TARQAPI');
  fs.mkdirSync(key, {recursive: true});
  fs.writeFileSync(path.join(key, 'InstallPath'), install);
  fs.writeFileSync(path.join(install, 'config.json'), firstConfig);

  const log = path.join(root, 'calls.log');
  const state = path.join(root, 'state');
  fs.writeFileSync(log, '');
  fs.writeFileSync(state, 'inactive\n');
  script(path.join(root, 'systemctl'), `#!/bin/sh
echo "systemctl $*" >> '${log}'
echo '● TARQAPI.service - TARQ api'
echo '     Loaded: loaded (/etc/systemd/system/TARQAPI.service; enabled)'
if [ "$(cat '${state}')" = active ]; then echo '     Active: active (running)'; exit 0; fi
echo '     Active: inactive (dead)'
exit 3
`);
  script(path.join(install, 'TARQAPI'), `#!/bin/sh
echo "TARQAPI $*" >> '${log}'
case "$1" in start) echo active > '${state}' ;; stop) echo inactive > '${state}' ;; esac
`);

  writeTable(path.join(erp, 'Empresas.DBF'),
             [{name: 'NOMBRE', type: 'C', length: 30}, {name: 'DIRECTORIO', type: 'C', length: 100}],
             [['Abarrotes Norte', emp], {deleted: true, values: ['Borrada', '/nowhere']}]);
  writeTable(path.join(emp, 'Almacen.DBF'),
             [{name: 'NUMSUC', type: 'C', length: 4}, {name: 'NOMBRE', type: 'C', length: 30}],
             [['   1', 'Matriz'], ['   2', 'Centro']]);
  writeTable(path.join(emp, 'Usuarios.DBF'),
             [{name: 'USUARIO', type: 'C', length: 10}, {name: 'NOMBRE', type: 'C', length: 30}],
             [['ANA', 'Ana'], ['LUIS', 'Luis']]);
  return {root, install, erp, emp, log};
}

// Starts TarqConfig and gives the child with its window's address.
function startConfigurator(m) {
  const child = spawn(TARQCONFIG, [], {
    cwd: m.root,
    env: {...process.env, HOME: m.root, TARQ_REGISTRY_ROOT: path.join(m.root, 'registry'),
          TARQ_SYSTEMCTL: path.join(m.root, 'systemctl'), TARQ_CONFIG_BROWSER: 'none'},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  // 'close' comes after the program's output has been read whole; 'exit' may come before.
  const exited = new Promise((resolve) => child.on('close', (code) => resolve({code, stderr})));
  const url = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/Ventana de configuración: (\S+)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`TarqConfig ended (${code}): ${out}${stderr}`)));
  });
  url.catch(() => {});  // a run that is expected to fail never gives an address
  return {child, url, exited};
}

test('the installer configures the service in the window', async (t) => {
  const m = machine();
  const app = startConfigurator(m);
  t.after(() => {
    app.child.kill();
    fs.rmSync(m.root, {recursive: true, force: true});
  });
  const url = await app.url;

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarqconfig-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  t.after(() => fs.rmSync(profile, {recursive: true, force: true}));
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    await page.goto(url);
    const companies = page.locator('select').nth(0);
    const branches = page.locator('select').nth(1);
    const users = page.locator('select').nth(2);
    await companies.waitFor();
    assert.match(await page.locator('#tq-window p').last().textContent(), /Active: inactive/);

    // The directory chooser lies over its caption: a click on the caption opens the browser.
    const caption = page.getByRole('button', {name: 'Seleccionar Directorio TARQ'});
    const dialog = page.locator('#tq-folders');
    const openBrowser = async () => {
      await caption.scrollIntoViewIfNeeded();  // the mouse clicks where the page shows it
      const box = await caption.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await dialog.waitFor({state: 'visible'});
      // Until its first listing has come, the browser offers nothing to choose.
      await page.waitForFunction(() => !document.getElementById('tq-folders-choose').disabled);
    };
    const pathBox = page.locator('#tq-folders-path');
    const choose = page.locator('#tq-folders-choose');
    const atPath = (p) => page.waitForFunction(
        (p) => document.getElementById('tq-folders-path').value === p, p);
    await openBrowser();
    const folders = page.locator('#tq-folders-list a');
    await atPath(m.root);

    // A path that is no folder: said, nothing listed, and the folder listed before cannot be
    // chosen in its place.
    await pathBox.fill(path.join(m.root, 'no-such-folder'));
    await pathBox.press('Enter');
    await page.locator('#tq-folders-error').waitFor({state: 'visible'});
    assert.match(await page.locator('#tq-folders-error').textContent(), /No es una carpeta/);
    assert.equal(await folders.count(), 0);
    assert.equal(await choose.isDisabled(), true);

    // A folder typed and chosen straight away is listed first; this one has no company table,
    // and the window says so under the directory's field; "Guardar" then saves nothing.
    await pathBox.fill(m.install);
    await choose.click();
    await dialog.waitFor({state: 'hidden'});
    await page.getByText(`No se encontró Empresas.DBF en ${m.install}`).waitFor();
    await page.getByRole('button', {name: 'Guardar'}).click();
    await page.getByText('No se guardó: seleccione una empresa.').waitFor();
    assert.equal(fs.readFileSync(path.join(m.install, 'config.json'), 'utf8'), firstConfig);

    await openBrowser();
    await atPath(m.install);
    await page.locator('#tq-folders-up').click();
    await atPath(m.root);
    await folders.filter({hasText: 'erp'}).click();
    await atPath(m.erp);
    await choose.click();
    await dialog.waitFor({state: 'hidden'});

    await page.waitForFunction(() => document.querySelectorAll('select')[0].options.length === 2);
    assert.equal(await page.getByText('No se encontró Empresas.DBF').count(), 0);
    assert.equal(await page.locator('input[disabled][value]').nth(1).inputValue(), m.erp);
    await companies.selectOption(m.emp);
    await page.waitForFunction(() => document.querySelectorAll('select')[1].options.length === 3);
    await branches.selectOption('2');
    await users.selectOption('LUIS');

    // The started service's hello on the port saved: a start waits for it.
    const hello = http.createServer((req, res) => res.end('{"msg":"Hello TARQAPI"}'));
    await new Promise((resolve) => hello.listen(0, '127.0.0.1', resolve));
    const port = String(hello.address().port);
    after(() => hello.close());
    await page.locator('#dirPort').fill(port);
    const mail = page.locator('.panel').nth(1).locator('input');
    await mail.nth(0).fill('smtp.example.com');
    await mail.nth(1).fill('caja@example.com');
    await mail.nth(2).fill('clave ñ');
    await mail.nth(3).fill('587');
    assert.equal(await mail.nth(2).getAttribute('type'), 'password');

    // Two kiosks enrolled, each link shown once with its QR code; one dropped again.
    const secrets = {};
    for (const name of ['Caja 1', 'Caja 2']) {
      await page.getByPlaceholder('Caja 1').fill(name);
      await page.getByRole('button', {name: 'Dar de alta un kiosco'}).click();
      await page.locator('.tq-alta strong', {hasText: name}).waitFor();
      const link = await page.locator('.tq-enlace').inputValue();
      assert.match(link, new RegExp(`^http://[^/]*:${port}/#alta=[0-9a-f]{32}$`));
      secrets[name] = link.split('#alta=')[1];
      assert.equal(await page.locator('.tq-qr svg').count(), 1, 'the link as a QR code');
    }
    await page.getByRole('button', {name: 'Copiar'}).click();
    await page.getByRole('button', {name: /^Cop(iado|ie con Ctrl\+C)$/}).waitFor();
    assert.equal(await page.locator('.tq-kiosco').count(), 2);
    await page.locator('.tq-kiosco', {hasText: 'Caja 1'}).getByRole('button', {name: 'Dar de baja'})
        .click();
    await page.getByText('Caja 1 queda dado de baja al pulsar Guardar.').waitFor();
    assert.deepEqual(await page.locator('.tq-kiosco p').allTextContents(),
                     [`Caja 2 \u2014 alta: ${new Date().toLocaleDateString('sv')}`]);

    await page.getByRole('button', {name: 'Guardar'}).click();
    await page.getByText('Guardado').waitFor();
    assert.match(await page.locator('#tq-window p').last().textContent(), /Active: active/);

    const password = rc4(Buffer.from(PASSWORD_KEY), Buffer.from('clave ñ')).toString('base64');
    const saved = fs.readFileSync(path.join(m.install, 'config.json'), 'utf8');
    assert.ok(saved.startsWith(
                  `{"port":"${port}","dirtarq":"${m.erp}","dirempresa":"${m.emp}","numsuc":"2",` +
                  `"usertarq":"LUIS","smtp":{"host":"smtp.example.com","user":"caja@example.com",` +
                  `"password":"${password}","port":587},"kioscos":[`), saved);
    // The kiosks as hashes only: no secret in the file.
    for (const secret of Object.values(secrets)) assert.ok(!saved.includes(secret), saved);
    const {kioscos} = JSON.parse(saved);
    assert.equal(kioscos.length, 1);
    assert.deepEqual(Object.keys(kioscos[0]), ['nombre', 'fecha', 'sal', 'hash']);
    assert.equal(kioscos[0].nombre, 'Caja 2');
    const hash = createHash('sha256').update(kioscos[0].sal + secrets['Caja 2']).digest('hex');
    assert.equal(kioscos[0].hash, hash);
    const status = 'systemctl status TARQAPI --no-pager --lines=0';
    assert.deepEqual(fs.readFileSync(m.log, 'utf8').trim().split('\n'),
                     [status, status, 'TARQAPI stop', status, 'TARQAPI start', status]);
    assert.ok(fs.statSync(path.join(m.emp, 'temp')).isDirectory());
    assert.equal(fs.readFileSync(path.join(m.emp, 'xfrxlib.fll'), 'utf8'), 'FLL');
  } finally {
    await browser.close();
  }

  // With its window gone, the configurator ends by itself.
  const {code, stderr} = await app.exited;
  assert.equal(code, 0, stderr);
});

// An SMTP server that offers a login and refuses every password, as a real one does.
function refusingServer() {
  const server = net.createServer((socket) => {
    socket.write('220 smtp.example.com ESMTP\r\n');
    let buffered = '';
    socket.on('data', (d) => {
      buffered += d;
      let end;
      while ((end = buffered.indexOf('\r\n')) >= 0) {
        const line = buffered.slice(0, end).toUpperCase();
        buffered = buffered.slice(end + 2);
        if (line.startsWith('EHLO')) socket.write('250-smtp.example.com\r\n250 AUTH PLAIN LOGIN\r\n');
        else if (line.startsWith('AUTH')) socket.write('535-5.7.8 Username and Password not accepted\r\n535 5.7.8 Learn more at the help page\r\n');
        else if (line.startsWith('QUIT')) socket.end('221 bye\r\n');
        else socket.write('503 5.5.1 bad sequence\r\n');
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('"Probar correo" shows the server\'s refusal, and the window the mails waiting', async (t) => {
  const m = machine();
  // A mail the service could not send yet, with the last failure beside it.
  const outbox = path.join(m.install, 'outbox');
  fs.mkdirSync(outbox);
  fs.writeFileSync(path.join(outbox, '1700000000-00000000000000aa.mail'), '{}\n');
  fs.writeFileSync(path.join(outbox, '1700000000-00000000000000aa.error'),
                   'ana@example.com: 451 4.7.1 greylisted');
  fs.writeFileSync(path.join(outbox, '1700000500-00000000000000bb.mail'), '{}\n');
  const smtp = await refusingServer();
  const app = startConfigurator(m);
  t.after(() => {
    app.child.kill();
    smtp.close();
    fs.rmSync(m.root, {recursive: true, force: true});
  });
  const url = await app.url;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarqconfig-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  t.after(() => fs.rmSync(profile, {recursive: true, force: true}));
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    await page.goto(url);
    await page.getByText('Correos en espera: 2.').waitFor();
    await page.getByText('Último error del más antiguo: ana@example.com: 451 4.7.1 greylisted')
        .waitFor();

    // The account on the screen, not saved.
    const mail = page.locator('.panel').nth(1).locator('input');
    await mail.nth(0).fill('127.0.0.1');
    await mail.nth(1).fill('caja@example.com');
    await mail.nth(2).fill('wrong');
    await mail.nth(3).fill(String(smtp.address().port));
    await mail.nth(4).fill('yo@example.com');
    await page.getByRole('button', {name: 'Probar correo'}).click();
    await page.getByText('535 5.7.8 Username and Password not accepted').waitFor();
    await page.getByText('535 5.7.8 Learn more at the help page').waitFor();
    assert.equal(fs.readFileSync(path.join(m.install, 'config.json'), 'utf8'), firstConfig);

    // Nobody listening: the window says where it could not connect.
    smtp.close();
    await mail.nth(3).fill('1');
    await page.getByRole('button', {name: 'Probar correo'}).click();
    await page.getByText(/^No se pudo conectar a 127\.0\.0\.1:1: /).waitFor();
  } finally {
    await browser.close();
  }
});

test('without its install folder or a readable config.json the configurator says why', async () => {
  const cases = [
    {name: 'no InstallPath', says: /InstallPath/,
     prepare: (m) => fs.rmSync(path.join(m.root, 'registry'), {recursive: true})},
    {name: 'config.json not JSON', says: /config\.json no es válido/,
     prepare: (m) => fs.writeFileSync(path.join(m.install, 'config.json'), '{')},
  ];
  for (const c of cases) {
    const m = machine();
    try {
      c.prepare(m);
      const {code, stderr} = await startConfigurator(m).exited;
      assert.equal(code, 1, c.name);
      assert.match(stderr, c.says, c.name);
    } finally {
      fs.rmSync(m.root, {recursive: true, force: true});
    }
  }
});
