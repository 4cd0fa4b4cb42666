// Brings the kiosk back to its idle screen when nobody touches it for a while, so that the
// next customer never sees the last one's note or fiscal data. A bar in the footer shows the
// time that is left during the last part of the wait.

const AVISO_FRACCION = 0.35; // the bar appears for the last third of the wait

export class Inactividad {
  // barra: the footer's bar; alVencer(): what to do when the time is up.
  constructor(barra, alVencer) {
    this.barra = barra;
    this.alVencer = alVencer;
    this.limiteMs = 0;
    this.desde = 0;
    this.reloj = null;
    for (const tipo of ['pointerdown', 'keydown', 'wheel', 'touchmove']) {
      document.addEventListener(tipo, () => this.reiniciar(), { capture: true, passive: true });
    }
  }

  // Starts the wait anew with this many seconds; 0 stops it.
  vigilar(segundos) {
    this.limiteMs = segundos * 1000;
    this.reiniciar();
  }

  reiniciar() {
    this.desde = performance.now();
    this.pintar(0);
    if (this.reloj !== null) clearInterval(this.reloj);
    this.reloj = null;
    if (this.limiteMs > 0) this.reloj = setInterval(() => this.revisar(), 250);
  }

  revisar() {
    const pasado = performance.now() - this.desde;
    if (pasado >= this.limiteMs) {
      this.vigilar(0);
      this.alVencer();
      return;
    }
    const aviso = this.limiteMs * AVISO_FRACCION;
    const resta = this.limiteMs - pasado;
    this.pintar(resta > aviso ? 0 : 1 - resta / aviso);
  }

  pintar(fraccion) {
    this.barra.style.width = `${Math.round(fraccion * 100)}%`;
  }
}
