// The kiosk's road of one invoice: idle screen with promotions → folio → note → fiscal data
// (the note's customer, or another RFC) → invoice → download. One screen is shown at a time;
// every value from the service is written as text, never as markup.

import * as api from './api.js';
import * as formato from './formato.js';
import { Captura, tecladoNumerico, tecladoAlfanumerico } from './teclado.js';
import { Promos } from './promos.js';
import { Inactividad } from './inactividad.js';
import { prepararKiosco } from './alta.js';

const $ = (id) => document.getElementById(id);

// Seconds without a touch before the kiosk goes back to its idle screen; "?inactividad=N"
// in the page's address changes it (for a slow or a quick screen).
const INACTIVIDAD_S = (() => {
  const valor = Number.parseInt(new URLSearchParams(location.search).get('inactividad') ?? '', 10);
  return Number.isFinite(valor) && valor > 0 ? valor : 60;
})();

// RFCs that the ERP gives to sales to the general public: the invoice must name a taxpayer.
const RFC_GENERICOS = new Set(['XAXX010101000', 'XEXX010101000']);

const RFC_VALIDO = /^[A-ZÑ&]{3,4}\d{6}[A-Z0-9]{3}$/;

const estado = {
  nota: null,
  cliente: null,
  ocupado: false,
  reintentar: null,
  reenvio: null, // the folio whose invoice may be sent again
};

let pantallaActual = 'p-inicio';

const inactividad = new Inactividad($('inactividad-barra'), () => volverAInicio());
const promos = new Promos($('promos'), $('promo-vacia'));

function mostrar(id, { segundos = INACTIVIDAD_S } = {}) {
  for (const seccion of document.querySelectorAll('.pantalla')) {
    seccion.classList.toggle('activa', seccion.id === id);
  }
  pantallaActual = id;
  document.body.dataset.pantalla = id;
  inactividad.vigilar(id === 'p-inicio' || id === 'p-espera' ? 0 : segundos);
  if (id === 'p-inicio') promos.iniciar();
  else promos.detener();
}

function esperar(texto, detalle = '') {
  $('espera-texto').textContent = texto;
  $('espera-detalle').textContent = detalle;
  mostrar('p-espera');
}

// A message for the customer. reintentar: what "Intentar de nuevo" does (none hides it);
// otroRfc: whether to offer invoicing under another RFC.
function avisar({ titulo, mensaje, ayuda = '', reintentar = null, otroRfc = false }) {
  $('aviso-titulo').textContent = titulo;
  $('aviso-mensaje').textContent = mensaje;
  $('aviso-ayuda').textContent = ayuda;
  estado.reintentar = reintentar;
  estado.reenvio = null;
  $('btn-aviso-reintentar').classList.toggle('oculto', reintentar === null);
  $('btn-aviso-reenviar').classList.add('oculto');
  $('btn-aviso-otro-rfc').classList.toggle('oculto', !otroRfc || estado.nota === null);
  mostrar('p-aviso');
}

// Runs one call to the service at a time: a second tap while the first is on its way is
// ignored, so a note is never sent twice by an impatient finger.
async function unaVez(trabajo) {
  if (estado.ocupado) return;
  estado.ocupado = true;
  try {
    await trabajo();
  } catch (falla) {
    avisar({
      titulo: 'Ocurrió un problema',
      mensaje: String(falla?.message ?? falla),
      ayuda: 'Pida ayuda en caja.',
    });
  } finally {
    estado.ocupado = false;
  }
}

// ---- Idle ----

async function cargarEmpresa() {
  const respuesta = await api.obtenerCia();
  if (!respuesta.ok || !respuesta.datos) return;
  const { nombre, ciudad, estado: entidad } = respuesta.datos;
  if (nombre) {
    $('empresa-nombre').textContent = nombre;
    document.title = `Facturación · ${nombre}`;
  }
  $('empresa-lugar').textContent = [ciudad, entidad].filter(Boolean).join(', ');
}

function volverAInicio() {
  estado.nota = null;
  estado.cliente = null;
  estado.reintentar = null;
  folio.limpiar();
  rfc.limpiar();
  mostrar('p-inicio');
  cargarEmpresa().catch(() => {});
}

// ---- Folio ----

const folio = new Captura({
  salida: $('folio-valor'),
  permitidos: /^[0-9]$/,
  maximo: 10,
  alCambiar: (texto) => {
    $('btn-buscar-nota').disabled = texto === '';
  },
  alConfirmar: (texto) => buscarNota(texto),
});
$('folio-valor').dataset.vacio = 'Folio';
tecladoNumerico($('teclado-folio'), folio);

function pedirFolio(inicial = '') {
  folio.poner(inicial);
  mostrar('p-folio');
}

function buscarNota(texto) {
  if (texto === '') return;
  unaVez(async () => {
    esperar('Buscando su ticket…');
    const respuesta = await api.obtenerNota(texto);
    if (respuesta.status === 409) {
      avisarNoFacturable(respuesta, texto);
      return;
    }
    if (!respuesta.ok || !respuesta.datos) {
      avisar({
        titulo: 'No encontramos su ticket',
        mensaje: respuesta.mensaje || 'El servidor no envió la nota.',
        ayuda: 'Revise el folio impreso en su ticket e intente de nuevo.',
        reintentar: () => pedirFolio(texto),
      });
      return;
    }
    estado.nota = respuesta.datos;
    mostrarNota();
  });
}

// The service refused the note (409: invoiced, cancelled, returned…): its message as given.
// When this service invoiced it and still has the files, the customer may have it sent again.
async function avisarNoFacturable(respuesta, texto) {
  avisar({
    titulo: 'Este ticket no se puede facturar',
    mensaje: respuesta.mensaje || 'La nota no se puede facturar',
    ayuda: 'Si cree que es un error, pregunte en caja.',
    reintentar: () => pedirFolio(texto),
  });
  const factura = await api.obtenerFactura(texto);
  if (factura.ok && pantallaActual === 'p-aviso') {
    estado.reenvio = texto;
    $('aviso-ayuda').textContent = '¿No recibió su factura? Podemos enviarla de nuevo a su correo.';
    $('btn-aviso-reenviar').classList.remove('oculto');
  }
}

// ---- A lost invoice sent again ----

const rfcReenvio = new Captura({
  salida: $('reenviar-valor'),
  permitidos: /^[0-9A-ZÑ&]$/,
  maximo: 13,
  alCambiar: (texto) => {
    $('btn-reenviar').disabled = !RFC_VALIDO.test(texto);
  },
  alConfirmar: (texto) => reenviar(texto),
});
$('reenviar-valor').dataset.vacio = 'RFC';
tecladoAlfanumerico($('teclado-reenviar'), rfcReenvio);

function pedirRfcReenvio(motivo = 'El RFC al que se emitió la factura de este ticket.') {
  $('reenviar-motivo').textContent = motivo;
  rfcReenvio.limpiar();
  mostrar('p-reenviar');
}

function reenviar(texto) {
  if (!RFC_VALIDO.test(texto) || !estado.reenvio) return;
  unaVez(async () => {
    esperar('Enviando su factura…');
    const respuesta = await api.reenviarFactura(estado.reenvio, texto);
    if (respuesta.status === 403) {
      pedirRfcReenvio(respuesta.mensaje || 'El RFC no coincide');
      return;
    }
    if (!respuesta.ok || !respuesta.datos) {
      avisar({
        titulo: 'No fue posible reenviar la factura',
        mensaje: respuesta.mensaje,
        ayuda: 'Pida ayuda en caja.',
      });
      return;
    }
    mostrarListo(respuesta.datos);
  });
}

// ---- Note ----

function celda(texto, clase = '') {
  const td = document.createElement('td');
  td.textContent = texto;
  if (clase) td.className = clase;
  return td;
}

function mostrarNota() {
  const nota = estado.nota;
  const partidas = Array.isArray(nota.partidas) ? nota.partidas : [];
  $('nota-folio').textContent = nota.numdoc;
  const articulos = partidas.length === 1 ? '1 artículo' : `${partidas.length} artículos`;
  $('nota-datos').textContent = `Fecha: ${formato.fecha(nota.fecha)} · ${articulos}`;
  $('nota-partidas').replaceChildren(
    ...partidas.map((p) => {
      const tr = document.createElement('tr');
      tr.append(
        celda(formato.cantidad(p.cant), 'num'),
        celda(p.descrip || p.numart),
        celda(formato.dinero(p.precio), 'num'),
        celda(formato.dinero(formato.importePartida(p)), 'num'),
      );
      return tr;
    }),
  );
  const t = formato.totalesNota(nota);
  const filas = [['Subtotal', t.subtotal]];
  if (t.descuento !== 0) filas.push(['Descuento', -t.descuento]);
  filas.push(['Impuestos', t.impuestos]);
  if (t.retenciones !== 0) filas.push(['Retenciones', -t.retenciones]);
  filas.push(['Total', t.total]);
  $('nota-totales').replaceChildren(
    ...filas.flatMap(([etiqueta, valor]) => {
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = etiqueta;
      dd.textContent = formato.dinero(valor);
      if (etiqueta === 'Total') {
        dt.className = 'total';
        dd.className = 'total';
      }
      return [dt, dd];
    }),
  );
  mostrar('p-nota');
}

// ---- Customer ----

// Fetches a customer; a refused one (not found, address incomplete) ends in a message that
// offers another RFC.
async function traerCliente(numcli, sucursal, reintentar) {
  esperar('Buscando sus datos fiscales…');
  const respuesta = await api.obtenerCliente(numcli, sucursal);
  if (respuesta.ok && respuesta.datos) return respuesta.datos;
  const incompleto = respuesta.status === 404 && respuesta.mensaje.startsWith('Es necesario configurar');
  avisar({
    titulo: incompleto ? 'Sus datos fiscales están incompletos' : 'No encontramos sus datos fiscales',
    mensaje: respuesta.mensaje,
    ayuda: incompleto
      ? 'Pida en caja que completen sus datos, o facture a otro RFC.'
      : 'Puede facturar a otro RFC o pedir ayuda en caja.',
    reintentar,
    otroRfc: true,
  });
  return null;
}

function clienteDeNota() {
  unaVez(async () => {
    const nota = estado.nota;
    const cliente = await traerCliente(nota.numcli, nota.numclisuc, clienteDeNota);
    if (!cliente) return;
    if (RFC_GENERICOS.has(String(cliente.rfc).toUpperCase())) {
      pedirRfc('Su ticket está a nombre de Público en General. Escriba su RFC para facturar a su nombre.');
      return;
    }
    estado.cliente = cliente;
    mostrarCliente();
  });
}

function fila(etiqueta, valor, clase = '') {
  const dt = document.createElement('div');
  const dd = document.createElement('div');
  dt.className = 'etiqueta';
  dd.className = `valor ${clase}`.trim();
  dt.textContent = etiqueta;
  dd.textContent = valor;
  return [dt, dd];
}

function mostrarCliente() {
  const c = estado.cliente;
  const correos = formato.correosReales([c.email1, c.email2].join(','));
  const filas = [
    ...fila('Nombre o razón social', c.nomcli),
    ...fila('RFC', c.rfc, 'rfc'),
    ...fila('Domicilio fiscal', formato.domicilio(c)),
    ...fila(
      correos.length > 1 ? 'Correos' : 'Correo',
      correos.length > 0 ? correos.join(', ') : 'Sin correo registrado: podrá descargar su factura aquí',
    ),
  ];
  if (c.nomcomer && c.nomcomer !== c.nomcli) filas.splice(2, 0, ...fila('Nombre comercial', c.nomcomer));
  $('cliente-ficha').replaceChildren(...filas);
  mostrar('p-cliente');
}

// ---- Another RFC ----

const rfc = new Captura({
  salida: $('rfc-valor'),
  permitidos: /^[0-9A-ZÑ&]$/,
  maximo: 13,
  alCambiar: (texto) => {
    $('btn-buscar-rfc').disabled = !RFC_VALIDO.test(texto);
  },
  alConfirmar: (texto) => buscarRfc(texto),
});
$('rfc-valor').dataset.vacio = 'RFC';
tecladoAlfanumerico($('teclado-rfc'), rfc);

function pedirRfc(motivo = '12 caracteres para personas morales, 13 para personas físicas.') {
  $('rfc-motivo').textContent = motivo;
  rfc.limpiar();
  mostrar('p-rfc');
}

function buscarRfc(texto) {
  if (!RFC_VALIDO.test(texto)) return;
  unaVez(async () => {
    esperar('Buscando el RFC…');
    const respuesta = await api.buscarClientesPorRfc(texto);
    if (!respuesta.ok) {
      avisar({ titulo: 'No fue posible buscar el RFC', mensaje: respuesta.mensaje, reintentar: () => pedirRfc() });
      return;
    }
    const encontrados = Array.isArray(respuesta.datos) ? respuesta.datos : [];
    if (encontrados.length === 0) {
      avisar({
        titulo: 'RFC no registrado',
        mensaje: `No encontramos el RFC ${texto} en nuestros registros.`,
        ayuda: 'Revise el RFC, o pida en caja que den de alta sus datos fiscales.',
        reintentar: () => pedirRfc(),
      });
      return;
    }
    if (encontrados.length === 1) {
      await elegirCliente(encontrados[0]);
      return;
    }
    mostrarOpciones(encontrados);
  });
}

function mostrarOpciones(clientes) {
  $('elegir-lista').replaceChildren(
    ...clientes.map((c) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'opcion';
      const nombre = document.createElement('span');
      nombre.className = 'opcion-nombre';
      nombre.textContent = c.nomcli;
      const detalle = document.createElement('span');
      detalle.className = 'opcion-detalle';
      detalle.textContent = `${c.rfc} · ${formato.domicilio(c)}`;
      b.append(nombre, detalle);
      b.addEventListener('click', () => unaVez(() => elegirCliente(c)));
      return b;
    }),
  );
  mostrar('p-elegir');
}

// The list answers customers without branches and without the address check: fetch the
// chosen one whole.
async function elegirCliente(elegido) {
  const cliente = await traerCliente(elegido.numcli, '', () => unaVez(() => elegirCliente(elegido)));
  if (!cliente) return;
  estado.cliente = cliente;
  mostrarCliente();
}

// ---- Invoice ----

function facturar() {
  unaVez(async () => {
    esperar('Generando su factura…', 'Esto puede tardar unos segundos. No retire su ticket.');
    const respuesta = await api.facturar(estado.cliente, estado.nota);
    if (!respuesta.ok || !respuesta.datos) {
      // Another kiosk may have invoiced the note meanwhile: then no retry can succeed, and the
      // customer sees what the lookup of that note now answers.
      const folioNota = estado.nota.numdoc;
      const ahora = await api.obtenerNota(folioNota);
      if (ahora.status === 409) {
        estado.nota = null;
        avisarNoFacturable(ahora, folioNota);
        return;
      }
      avisar({
        titulo: 'No fue posible generar la factura',
        mensaje: respuesta.mensaje || 'El servidor no confirmó la factura.',
        ayuda: 'Puede intentarlo de nuevo o pedir ayuda en caja.',
        reintentar: () => mostrarCliente(),
      });
      return;
    }
    mostrarListo(respuesta.datos);
  });
}

function mostrarListo({ email, pdf, xml, enviado, pendiente }) {
  const correos = formato.correosReales(email);
  let aviso = 'No hay un correo registrado: descargue aquí su factura.';
  if (pendiente === true && correos.length > 0) {
    // The mail waits in the service's outbox and goes as soon as the mail server takes it.
    aviso = `El correo a ${correos.join(', ')} saldrá en cuanto sea posible; ` +
      'puede descargar sus archivos ahora.';
  } else if (enviado === false && correos.length > 0) {
    aviso = 'No pudimos enviar el correo; descargue sus archivos aquí.';
  } else if (correos.length > 0) {
    aviso = `La enviamos por correo a: ${correos.join(', ')}`;
  }
  $('listo-correo').textContent = aviso;
  const rutaPdf = api.rutaDescarga(pdf);
  const rutaXml = api.rutaDescarga(xml);
  const hayArchivos = rutaPdf !== '' && rutaXml !== '';
  $('listo-descargas').classList.toggle('oculto', !hayArchivos);
  $('listo-sin-archivos').classList.toggle('oculto', hayArchivos);
  $('btn-pdf').href = rutaPdf;
  $('btn-pdf').download = api.nombreArchivo(pdf);
  $('btn-xml').href = rutaXml;
  $('btn-xml').download = api.nombreArchivo(xml);
  estado.nota = null;
  mostrar('p-listo', { segundos: INACTIVIDAD_S * 2 });
}

// ---- Wiring ----

$('btn-empezar').addEventListener('click', () => pedirFolio());
$('btn-buscar-nota').addEventListener('click', () => buscarNota(folio.texto));
$('btn-nota-continuar').addEventListener('click', () => clienteDeNota());
$('btn-buscar-rfc').addEventListener('click', () => buscarRfc(rfc.texto));
$('btn-facturar').addEventListener('click', () => facturar());
$('btn-aviso-reintentar').addEventListener('click', () => estado.reintentar?.());
$('btn-aviso-reenviar').addEventListener('click', () => pedirRfcReenvio());
$('btn-reenviar').addEventListener('click', () => reenviar(rfcReenvio.texto));

for (const b of document.querySelectorAll('[data-accion="inicio"]')) {
  b.addEventListener('click', () => volverAInicio());
}
for (const b of document.querySelectorAll('[data-accion="otro-rfc"]')) {
  b.addEventListener('click', () => pedirRfc());
}

// A physical keyboard or a barcode scanner: digits start (or restart) a folio from any screen
// but the RFC's and the waiting one; Enter looks the folio up.
document.addEventListener('keydown', (evento) => {
  if (estado.ocupado || pantallaActual === 'p-espera') return;
  if (pantallaActual === 'p-rfc') {
    if (rfc.tecla(evento)) evento.preventDefault();
    return;
  }
  if (pantallaActual === 'p-reenviar') {
    if (rfcReenvio.tecla(evento)) evento.preventDefault();
    return;
  }
  if (pantallaActual !== 'p-folio') {
    if (!/^[0-9]$/.test(evento.key)) return;
    pedirFolio();
  }
  if (folio.tecla(evento)) evento.preventDefault();
});

// No context menu and no dragging of images on a kiosk.
document.addEventListener('contextmenu', (evento) => evento.preventDefault());
document.addEventListener('dragstart', (evento) => evento.preventDefault());

function pintarReloj() {
  $('reloj').textContent = new Date().toLocaleTimeString('es-MX', { hour: '2-digit', minute: '2-digit' });
}
pintarReloj();
setInterval(pintarReloj, 10000);

prepararKiosco();
volverAInicio();
