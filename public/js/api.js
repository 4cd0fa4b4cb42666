// The kiosk's calls to the invoicing service. Every call answers a Respuesta:
// { ok, status, datos, mensaje } where datos is the parsed JSON body (or null) and mensaje
// is the text to show a customer when the call did not go through.

const API = '/tarqapi/v1';

const SIN_CONEXION = 'No hay conexión con el servidor de facturación.';

// The service answers errors as {"msg": text}; the article lookup as {"msgError": text};
// a failed invoice as {"error ali: ": text}. A fault answers 500 with an empty body.
function mensajeDeError(status, datos) {
  if (datos && typeof datos === 'object') {
    for (const clave of ['msg', 'msgError', 'error ali: ']) {
      const texto = datos[clave];
      if (typeof texto === 'string' && texto.trim() !== '') return sinEnvolturaCom(texto.trim());
    }
  }
  if (status === 404) return 'No se encontró la información solicitada.';
  return `El servidor de facturación no pudo atender la solicitud (error ${status}).`;
}

// The ERP's refusal reaches the service as a COM exception: the system's text for it, then the
// ERP's own words in parentheses ("Exception occurred. (<words>)"; "Excepción. (<words>)" on a
// Spanish Windows). The customer needs only the ERP's words.
function sinEnvolturaCom(texto) {
  const partes = /^[^(]+ \((.+)\)$/s.exec(texto);
  return partes ? partes[1] : texto;
}

async function pedir(ruta, opciones = {}) {
  let respuesta;
  try {
    respuesta = await fetch(API + ruta, { cache: 'no-store', ...opciones });
  } catch {
    return { ok: false, status: 0, datos: null, mensaje: SIN_CONEXION };
  }
  let datos = null;
  const texto = await respuesta.text().catch(() => '');
  if (texto !== '') {
    try {
      datos = JSON.parse(texto);
    } catch {
      datos = null;
    }
  }
  // A browser that is not an enrolled kiosk (any more): alta.js shows its screen.
  if (respuesta.status === 401) window.dispatchEvent(new CustomEvent('kiosco-sin-alta'));
  const ok = respuesta.ok && !(texto !== '' && datos === null && texto.trim() !== 'null');
  return {
    ok,
    status: respuesta.status,
    datos,
    mensaje: ok ? '' : mensajeDeError(respuesta.status, datos),
  };
}

export function obtenerCia() {
  return pedir('/cia');
}

export function listarPromos() {
  return pedir('/list-promos');
}

// The address of one promotion image, by the name that list-promos gave.
export function rutaPromo(nombre) {
  return `${API}/promos/${encodeURIComponent(nombre)}`;
}

export function obtenerNota(folio) {
  return pedir(`/nota/${encodeURIComponent(folio)}`);
}

// The customer with the note's branch; without a branch the service lists all of them.
export function obtenerCliente(numcli, sucursal) {
  const consulta = sucursal ? `?sucursal=${encodeURIComponent(sucursal)}` : '';
  return pedir(`/cliente/${encodeURIComponent(numcli)}${consulta}`);
}

// An RFC of 12 or 13 characters; the service answers a list, or null when nothing matched.
export function buscarClientesPorRfc(rfc) {
  return pedir(`/clientes?buscar=${encodeURIComponent(rfc)}`);
}

// The customer and the note go back exactly as the service gave them; the service puts in
// the ERP user itself.
export function facturar(cliente, nota) {
  return pedir('/nota/facturar', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ Cliente: cliente, Nota: nota, usertarq: '' }),
  });
}

// Whether this service invoiced the note and still has its files: 200 {"correo": bool} when
// the invoice can be sent again, 404 otherwise.
export function obtenerFactura(folio) {
  return pedir(`/nota/${encodeURIComponent(folio)}/factura`);
}

// The invoice's mail queued again to its own addresses once the RFC matches: 200 with the
// addresses (partly hidden) and the files, 403 "El RFC no coincide", 429 after too many tries.
export function reenviarFactura(folio, rfc) {
  return pedir(`/nota/${encodeURIComponent(folio)}/reenviar`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ rfc }),
  });
}

// The invoice answer names its files as "\files\<Name>.pdf": a path with backslashes below
// the service's "/files" route. Gives the download address, or '' when the name is empty
// (the ERP sent no files).
export function rutaDescarga(ruta) {
  const partes = String(ruta ?? '')
    .split(/[\\/]+/)
    .filter((parte) => parte !== '');
  if (partes.length === 0) return '';
  const archivo = partes[partes.length - 1];
  if (archivo.startsWith('.')) return '';
  const carpetas = partes.slice(0, -1);
  if (carpetas.length === 0 || carpetas[0] !== 'files') carpetas.unshift('files');
  return '/' + [...carpetas, archivo].map(encodeURIComponent).join('/');
}

export function nombreArchivo(ruta) {
  const partes = String(ruta ?? '').split(/[\\/]+/);
  return partes[partes.length - 1] || '';
}
