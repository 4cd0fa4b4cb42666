// One-page invoice PDF with libharu (see pdf.h). Texts are drawn in Helvetica with the
// Windows-1252 encoding, which covers Spanish.
#include "pdf.h"

#include <hpdf.h>

#include <array>
#include <cstdio>
#include <memory>

namespace tarq::standin {
namespace {

struct PdfError {
  HPDF_STATUS status = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void OnError(HPDF_STATUS status, HPDF_STATUS detail, void* user) {
  auto* e = static_cast<PdfError*>(user);
  if (e->status == HPDF_OK) *e = PdfError{status, detail};
}

struct DocDeleter {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};
using Doc = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter>;

class Page {
 public:
  Page(HPDF_Page page, HPDF_Font regular, HPDF_Font bold)
      : page_(page), regular_(regular), bold_(bold) {}

  void Text(float x, float y, const std::string& utf8, float size = 9, bool bold = false) {
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, size);
    HPDF_Page_TextOut(page_, x, y, Utf8ToCp1252(utf8).c_str());
    HPDF_Page_EndText(page_);
  }
  void RightText(float right, float y, const std::string& utf8, float size = 9) {
    const std::string s = Utf8ToCp1252(utf8);
    HPDF_Page_SetFontAndSize(page_, regular_, size);
    Text(right - HPDF_Page_TextWidth(page_, s.c_str()), y, utf8, size);
  }
  void Line(float x1, float y, float x2) {
    HPDF_Page_MoveTo(page_, x1, y);
    HPDF_Page_LineTo(page_, x2, y);
    HPDF_Page_Stroke(page_);
  }

 private:
  HPDF_Page page_;
  HPDF_Font regular_, bold_;
};

}  // namespace

Expected<std::string> InvoicePdf(const Invoice& inv) {
  PdfError error;
  Doc doc(HPDF_New(OnError, &error));
  if (!doc) return Error("No se pudo crear el PDF");
  HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
  HPDF_Page hpage = HPDF_AddPage(doc.get());
  HPDF_Page_SetSize(hpage, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
  Page page(hpage, regular, bold);

  const float left = 50, right = 562;
  float y = 740;
  page.Text(left, y, inv.emisor.nombre, 14, true);
  page.RightText(right, y, "FACTURA " + inv.serie + inv.folio, 12);
  y -= 16;
  page.Text(left, y, "RFC: " + inv.emisor.rfc + "   Lugar de expedición: " + inv.emisor.cp);
  y -= 12;
  page.Text(left, y, "Fecha: " + inv.fecha + "   Folio fiscal (UUID): " + inv.uuid);
  y -= 24;
  page.Text(left, y, "Receptor", 10, true);
  y -= 13;
  page.Text(left, y,
            inv.receptor_nombre + "   RFC: " + inv.receptor_rfc + "   C.P. " + inv.receptor_cp);
  y -= 24;

  page.Text(left, y, "Cantidad", 9, true);
  page.Text(left + 60, y, "Unidad", 9, true);
  page.Text(left + 105, y, "Descripción", 9, true);
  page.RightText(right - 90, y, "P. unitario");
  page.RightText(right, y, "Importe");
  y -= 5;
  page.Line(left, y, right);
  y -= 12;
  std::size_t shown = 0;
  for (const Concepto& c : inv.conceptos) {
    if (y < 150) break;  // one page: the rest is summed below
    std::array<char, 32> qty{};
    std::snprintf(qty.data(), qty.size(), "%g", c.cant);
    page.Text(left, y, qty.data());
    page.Text(left + 60, y, c.unidad);
    page.Text(left + 105, y, c.descrip.substr(0, 60));
    page.RightText(right - 90, y, Money(c.precio));
    page.RightText(right, y, Money(c.importe));
    y -= 12;
    ++shown;
  }
  if (shown < inv.conceptos.size())
    page.Text(
        left + 105, y,
        "... y " + std::to_string(inv.conceptos.size() - shown) + " conceptos más (ver el XML)"),
        y -= 12;
  page.Line(left, y, right);
  y -= 14;
  const std::pair<const char*, double> totals[] = {{"Subtotal", inv.subtotal},
                                                   {"Descuento", inv.descuento},
                                                   {"IVA 16%", inv.iva},
                                                   {"Total", inv.total}};
  for (const auto& [label, amount] : totals) {
    page.RightText(right - 90, y, label);
    page.RightText(right, y, Money(amount));
    y -= 12;
  }
  page.Text(left, 60, "Este documento es una representación impresa de un CFDI.", 8);

  if (HPDF_SaveToStream(doc.get()) != HPDF_OK || error.status != HPDF_OK)
    return Error("No se pudo generar el PDF (libharu 0x" + std::to_string(error.status) + ")");
  std::string bytes(HPDF_GetStreamSize(doc.get()), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ResetStream(doc.get());
  // Reading to the end of the stream answers "end of stream"; the size read tells success.
  HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  if (size != bytes.size()) return Error("No se pudo leer el PDF generado");
  return bytes;
}

}  // namespace tarq::standin
