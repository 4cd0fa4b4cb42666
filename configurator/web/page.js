// The configurator's window in the browser: shows each rendering of the configurator's tree,
// sends each event with the current value of every control, stands in a folder browser for
// the directory chooser, and keeps a presence connection open while the page lives; when the
// configurator says over it that the tree changed (work that ended between events), sends the
// controls' values and shows the new rendering.
'use strict';

const view = document.getElementById('tq-window');
const chosenFolders = {};  // directory chooser id -> chosen folder
let sending = Promise.resolve();

// Shows a rendering; a text field being typed into keeps the focus, with its selection.
function show(html) {
  const focused = document.activeElement;
  const typing = focused && view.contains(focused) && focused.id &&
      (focused.tagName === 'TEXTAREA' || ['text', 'password'].includes(focused.type));
  const id = typing ? focused.id : '';
  const selection = typing ? [focused.selectionStart, focused.selectionEnd] : null;
  view.innerHTML = html;
  drawQrCodes();
  const again = id && document.getElementById(id);
  if (!again) return;
  again.focus({preventScroll: true});
  if (selection[0] !== null) again.setSelectionRange(selection[0], selection[1]);
}

// A new kiosk's enrollment link as a QR code (qrcode-generator, qrcode.js), for a kiosk's
// browser that can read one with its camera.
function drawQrCodes() {
  for (const box of view.querySelectorAll('[data-tq-qr]')) {
    if (typeof qrcode !== 'function') {
      box.textContent = 'No se pudo dibujar el código QR: copie el enlace.';
      continue;
    }
    const qr = qrcode(0, 'M');
    qr.addData(box.getAttribute('data-tq-qr'));
    qr.make();
    // A margin of 16 at 4 per module: the quiet zone of four modules that readers expect.
    box.innerHTML = qr.createSvgTag({cellSize: 4, margin: 16, scalable: true});
  }
}

// "Copiar": the link next to the button onto the clipboard.
async function copyLink(button) {
  const field = button.closest('.input-group').querySelector('input');
  field.select();
  let copied = false;
  try {
    await navigator.clipboard.writeText(field.value);
    copied = true;
  } catch (e) {
    copied = document.execCommand('copy');
  }
  button.textContent = copied ? 'Copiado' : 'Copie con Ctrl+C';
}

function controlValues() {
  const values = [];
  for (const el of view.querySelectorAll('input, select, textarea')) {
    if (!el.id) continue;
    if (el.tagName === 'SELECT') {
      values.push({id: el.id, index: el.selectedIndex});
    } else if (el.type === 'file') {
      if (el.id in chosenFolders) values.push({id: el.id, value: chosenFolders[el.id]});
    } else if (el.type !== 'button' && el.type !== 'submit') {
      values.push({id: el.id, value: el.value});
    }
  }
  return values;
}

function busy(on) {
  document.body.classList.toggle('tq-busy', on);
}

// Events go one after another, as the configurator handles them.
function send(target, event) {
  const values = controlValues();
  sending = sending.then(async () => {
    busy(true);
    try {
      const res = await fetch('event', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({target, event, values}),
      });
      if (res.ok) show(await res.text());
    } catch (e) {
      lost();
    } finally {
      busy(false);
    }
  });
  return sending;
}

function bound(el, event) {
  const on = el && el.getAttribute('data-tq-on');
  return on !== null && on !== undefined && on.split(' ').includes(event);
}

// The directory chooser opens the folder browser instead of the browser's file dialog.
view.addEventListener('click', (e) => {
  const chooser = e.target.closest('input[type=file][nwdirectory]');
  if (chooser) {
    e.preventDefault();
    openFolders(chooser);
    return;
  }
  const copy = e.target.closest('[data-tq-copiar]');
  if (copy) {
    e.preventDefault();
    copyLink(copy);
    return;
  }
  const el = e.target.closest('[data-tq-on]');
  if (bound(el, 'onclick')) {
    e.preventDefault();
    send(el.id, 'onclick');
  }
}, true);

view.addEventListener('change', (e) => {
  const el = e.target;
  if (el.type !== 'file' && bound(el, 'onchange')) send(el.id, 'onchange');
});

// The folder browser.
const dialog = document.getElementById('tq-folders');
const backdrop = document.getElementById('tq-backdrop');
const pathBox = document.getElementById('tq-folders-path');
const list = document.getElementById('tq-folders-list');
const errorBox = document.getElementById('tq-folders-error');
const chooseButton = document.getElementById('tq-folders-choose');
let folderChooser = null;
let shown = {path: '', parent: ''};
let listing = 0;  // the latest listing asked for; an answer to an earlier one is dropped

// Lists a folder; gives whether it could. While a listing is on its way, and after one that
// failed, no folder can be chosen: the one listed before is no longer what the box shows.
async function listFolder(path) {
  const mine = ++listing;
  chooseButton.disabled = true;
  const res = await fetch('folders', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({path}),
  });
  const answer = await res.json();
  if (mine !== listing) return false;
  errorBox.hidden = !answer.error;
  errorBox.textContent = answer.error || '';
  if (answer.error) {
    shown = {path: '', parent: answer.parent || ''};
    list.replaceChildren();
    return false;
  }
  shown = answer;
  pathBox.value = answer.path;
  list.replaceChildren();
  for (const name of answer.folders || []) {
    const item = document.createElement('a');
    item.className = 'list-group-item';
    item.href = '#';
    item.textContent = name;
    item.addEventListener('click', (e) => {
      e.preventDefault();
      listFolder(answer.path.replace(/\/$/, '') + '/' + name);
    });
    list.appendChild(item);
  }
  if (list.children.length === 0) {
    const none = document.createElement('span');
    none.className = 'list-group-item disabled';
    none.textContent = 'Sin subcarpetas';
    list.appendChild(none);
  }
  chooseButton.disabled = false;
  return true;
}

function openFolders(chooser) {
  folderChooser = chooser;
  shown = {path: '', parent: ''};
  list.replaceChildren();
  errorBox.hidden = true;
  dialog.hidden = false;
  backdrop.hidden = false;
  listFolder(chosenFolders[chooser.id] || chooser.getAttribute('value') || '');
}

function closeFolders() {
  dialog.hidden = true;
  backdrop.hidden = true;
  folderChooser = null;
}

document.getElementById('tq-folders-go').addEventListener('submit', (e) => {
  e.preventDefault();
  listFolder(pathBox.value);
});
// A newly typed path can be chosen: "Seleccionar" lists it first.
pathBox.addEventListener('input', () => {
  chooseButton.disabled = false;
});
document.getElementById('tq-folders-up').addEventListener('click', () => {
  if (shown.parent) listFolder(shown.parent);
});
document.getElementById('tq-folders-cancel').addEventListener('click', closeFolders);
chooseButton.addEventListener('click', async () => {
  // A path typed but not yet listed is the one meant: it is chosen only once it lists.
  if (pathBox.value !== shown.path && !(await listFolder(pathBox.value))) return;
  const chooser = folderChooser;
  closeFolders();
  if (!chooser || !shown.path) return;
  chosenFolders[chooser.id] = shown.path;
  if (bound(chooser, 'onchange')) send(chooser.id, 'onchange');
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && !dialog.hidden) closeFolders();
});

// Presence: the configurator ends when this page is gone for good.
function lost() {
  document.getElementById('tq-lost').hidden = false;
}
const presence = new EventSource('presence');
presence.addEventListener('error', lost);
presence.addEventListener('open', () => {
  document.getElementById('tq-lost').hidden = true;
});
presence.addEventListener('message', () => send('', 'refresh'));

fetch('view').then((res) => res.text()).then(show).catch(lost);
