// The kiosk's enrollment. The shop's installer opens the kiosk's enrollment link once
// ("/#alta=<secret>"): the secret travels in the fragment, which the browser never sends, is
// posted to the service, which answers with the kiosk's cookie, and is taken out of the address
// bar. A browser that is not enrolled, or whose kiosk was dropped, shows one screen that says so
// instead of failing at every call.

const API = '/tarqapi/v1';
const CADA_CUANTO_MS = 5 * 60 * 1000;

const pantalla = document.getElementById('sin-alta');
const detalle = document.getElementById('sin-alta-detalle');

function mostrarSinAlta(texto = '') {
  detalle.textContent = texto;
  pantalla.classList.remove('oculto');
}

function ocultarSinAlta() {
  pantalla.classList.add('oculto');
}

// The secret of the link, taken out of the address bar (and so out of the history) at once.
function secretoDelEnlace() {
  const partes = /^#alta=([^&]*)/.exec(window.location.hash);
  if (!partes) return '';
  history.replaceState(null, '', window.location.pathname + window.location.search);
  try {
    return decodeURIComponent(partes[1]);
  } catch {
    return partes[1];  // a mangled link: the service refuses it
  }
}

async function darDeAlta(clave) {
  try {
    const r = await fetch(API + '/kiosco', {
      method: 'POST',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ clave }),
    });
    if (r.ok) return '';
    const datos = await r.json().catch(() => null);
    return datos?.msg || `El servicio no aceptó el enlace (error ${r.status}).`;
  } catch {
    return 'No hay conexión con el servidor de facturación.';
  }
}

// Whether this browser is enrolled; the service renews the cookie when it is. Only a refusal
// (401) shows the screen, with `motivo` when given: a service that cannot be reached is the
// other screens' business.
async function comprobar(motivo = '') {
  try {
    const r = await fetch(API + '/kiosco', { cache: 'no-store' });
    if (r.status === 401) mostrarSinAlta(motivo);
    else if (r.ok) ocultarSinAlta();
  } catch {
    // No answer: nothing to decide now; the next check or call tells.
  }
}

// A link that is refused leaves a browser that was enrolled before as it was.
async function alAbrirEnlace() {
  const clave = secretoDelEnlace();
  await comprobar(clave ? await darDeAlta(clave) : '');
}

// Every call of the API that the service refuses for want of a kiosk (api.js).
window.addEventListener('kiosco-sin-alta', () => mostrarSinAlta());
// The link opened in a browser already showing the kiosk changes only the fragment.
window.addEventListener('hashchange', () => alAbrirEnlace());

export function prepararKiosco() {
  alAbrirEnlace();
  setInterval(comprobar, CADA_CUANTO_MS);
}
