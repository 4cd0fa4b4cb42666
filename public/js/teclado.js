// On-screen keyboards: the numeric keypad of the folio and the keyboard of the RFC. A
// Captura holds the typed text, shows it, and takes keys from the screen, from a physical
// keyboard or from a barcode scanner (which types like a keyboard and ends with Enter).

const BORRAR = '⌫';

export class Captura {
  // salida: the element that shows the text; permitidos: a RegExp of one allowed character;
  // maximo: the most characters; alCambiar(texto) and alConfirmar(texto): callbacks.
  constructor({ salida, permitidos, maximo, alCambiar = () => {}, alConfirmar = () => {} }) {
    this.salida = salida;
    this.permitidos = permitidos;
    this.maximo = maximo;
    this.alCambiar = alCambiar;
    this.alConfirmar = alConfirmar;
    this.texto = '';
  }

  poner(texto) {
    this.texto = [...String(texto)]
      .map((c) => c.toUpperCase())
      .filter((c) => this.permitidos.test(c))
      .slice(0, this.maximo)
      .join('');
    this.salida.textContent = this.texto;
    this.alCambiar(this.texto);
  }

  escribir(caracter) {
    if (this.texto.length >= this.maximo) return;
    this.poner(this.texto + caracter);
  }

  borrar() {
    this.poner(this.texto.slice(0, -1));
  }

  limpiar() {
    this.poner('');
  }

  // A key from a physical keyboard or a scanner. Answers whether the key was taken.
  tecla(evento) {
    if (evento.ctrlKey || evento.altKey || evento.metaKey) return false;
    if (evento.key === 'Enter') {
      this.alConfirmar(this.texto);
      return true;
    }
    if (evento.key === 'Backspace') {
      this.borrar();
      return true;
    }
    if (evento.key === 'Escape') {
      this.limpiar();
      return true;
    }
    if (evento.key.length === 1 && this.permitidos.test(evento.key.toUpperCase())) {
      this.escribir(evento.key.toUpperCase());
      return true;
    }
    return false;
  }
}

function boton(texto, clases, accion, etiqueta) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = ['tecla', ...clases].join(' ');
  b.textContent = texto;
  if (etiqueta) b.setAttribute('aria-label', etiqueta);
  b.dataset.tecla = etiqueta ?? texto;
  // pointerdown answers at the touch, not at the lift of the finger.
  b.addEventListener('pointerdown', (evento) => {
    evento.preventDefault();
    accion();
  });
  // Keyboard and assistive activation (Enter/Space on a focused key) still works.
  b.addEventListener('click', (evento) => {
    if (evento.detail === 0) accion();
  });
  return b;
}

// 1 2 3 / 4 5 6 / 7 8 9 / Borrar 0 ⌫
export function tecladoNumerico(contenedor, captura) {
  contenedor.replaceChildren(
    ...'123456789'.split('').map((d) => boton(d, [], () => captura.escribir(d))),
    boton('Borrar', ['tecla-accion'], () => captura.limpiar(), 'Borrar todo'),
    boton('0', [], () => captura.escribir('0')),
    boton(BORRAR, ['tecla-accion'], () => captura.borrar(), 'Borrar uno'),
  );
}

// Digits, the letters with Ñ, and & (it appears in RFCs of companies): four rows of ten.
export function tecladoAlfanumerico(contenedor, captura) {
  const teclas = '1234567890QWERTYUIOPASDFGHJKLÑZXCVBNM&'.split('');
  contenedor.replaceChildren(
    ...teclas.map((c) => boton(c, [], () => captura.escribir(c))),
    boton(BORRAR, ['tecla-accion', 'tecla-ancha'], () => captura.borrar(), 'Borrar uno'),
  );
}
