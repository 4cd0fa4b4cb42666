// How the kiosk writes the ERP's values for a customer: amounts in pesos, dates, the note's
// totals and a customer's address. The service sends every number as text ("1250.5", "1e+06").

const pesos = new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' });
const cantidades = new Intl.NumberFormat('es-MX', { maximumFractionDigits: 3 });

export function numero(texto) {
  const valor = Number.parseFloat(String(texto ?? '').trim());
  return Number.isFinite(valor) ? valor : 0;
}

export function dinero(valor) {
  return pesos.format(typeof valor === 'number' ? valor : numero(valor));
}

export function cantidad(texto) {
  return cantidades.format(numero(texto));
}

// "2024-03-05T12:30:00-06:00" → "05/03/2024". Anything else is shown as it came.
export function fecha(texto) {
  const partes = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(texto ?? ''));
  return partes ? `${partes[3]}/${partes[2]}/${partes[1]}` : String(texto ?? '');
}

// One item's amount: quantity by price, less the item's discount percentages in turn.
export function importePartida(partida) {
  let importe = numero(partida.cant) * numero(partida.precio);
  for (const clave of ['pjedesc', 'pjedesc2', 'pjedesc3', 'pjedesc4']) {
    const porcentaje = numero(partida[clave]);
    if (porcentaje > 0 && porcentaje <= 100) importe *= 1 - porcentaje / 100;
  }
  return importe;
}

// The note's own totals: the ERP keeps the subtotal, the discount, the taxes and the
// withholdings on the note; the total follows from them.
export function totalesNota(nota) {
  const subtotal = numero(nota.importe);
  const descuento = numero(nota.descuento);
  const impuestos = numero(nota.impuesto1) + numero(nota.impuesto2);
  const retenciones = numero(nota.retencion1) + numero(nota.retencion2);
  return {
    subtotal,
    descuento,
    impuestos,
    retenciones,
    total: subtotal - descuento + impuestos - retenciones,
  };
}

// The fiscal address in the order a Mexican address is written.
export function domicilio(cliente) {
  const calle = [cliente.calle, cliente.numext && `No. ${cliente.numext}`, cliente.numint && `Int. ${cliente.numint}`]
    .filter(Boolean)
    .join(' ');
  const colonia = cliente.colonia ? `Col. ${cliente.colonia}` : '';
  const cp = cliente.cp ? `C.P. ${cliente.cp}` : '';
  const lugar = [cliente.ciudad, cliente.estado, cliente.pais].filter(Boolean).join(', ');
  return [calle, colonia, cp, lugar].filter(Boolean).join(', ');
}

// Addresses under the reserved top-level domain ".invalid" are the service's placeholder for
// a customer without e-mail: never a real mailbox, so the kiosk does not show them.
export function correosReales(texto) {
  return String(texto ?? '')
    .split(',')
    .map((correo) => correo.trim())
    .filter((correo) => correo !== '' && !/\.invalid$/i.test(correo))
    .filter((correo, i, todos) => todos.indexOf(correo) === i);
}
