// The idle screen's slideshow of the shop's promotion images. The service lists every entry
// of its promotions folder (folders and hidden files too), so only image files are shown.

import { listarPromos, rutaPromo } from './api.js';

const IMAGEN = /^[^.].*\.(png|jpe?g|gif|webp|svg|avif)$/i;
const INTERVALO_MS = 8000;

export class Promos {
  constructor(contenedor, vacia) {
    this.contenedor = contenedor;
    this.vacia = vacia;
    this.imagenes = [];
    this.actual = 0;
    this.reloj = null;
  }

  // Reads the list afresh, so images added while the kiosk runs show on the next idle.
  async cargar() {
    const respuesta = await listarPromos();
    const nombres = respuesta.ok && Array.isArray(respuesta.datos?.names) ? respuesta.datos.names : [];
    const validos = nombres.filter((n) => typeof n === 'string' && IMAGEN.test(n)).sort();
    for (const img of this.imagenes) img.remove();
    this.imagenes = validos.map((nombre) => {
      const img = document.createElement('img');
      img.className = 'promo';
      img.alt = '';
      img.src = rutaPromo(nombre);
      img.addEventListener('error', () => img.remove());
      this.contenedor.append(img);
      return img;
    });
    this.vacia.classList.toggle('oculto', this.imagenes.length > 0);
    this.actual = 0;
    this.mostrar();
  }

  mostrar() {
    this.imagenes.forEach((img, i) => img.classList.toggle('visible', i === this.actual));
  }

  iniciar() {
    this.detener();
    this.cargar().catch(() => this.vacia.classList.remove('oculto'));
    this.reloj = setInterval(() => {
      const vivas = this.imagenes.filter((img) => img.isConnected);
      if (vivas.length === 0) {
        this.vacia.classList.remove('oculto');
        return;
      }
      this.imagenes = vivas;
      this.actual = (this.actual + 1) % vivas.length;
      this.mostrar();
    }, INTERVALO_MS);
  }

  detener() {
    if (this.reloj !== null) clearInterval(this.reloj);
    this.reloj = null;
  }
}
