// One-page invoice PDF (see pdf.h), drawn with the stand-in's own PDF writer. Texts are drawn
// in Helvetica with the Windows-1252 encoding, which covers Spanish.
#include "pdf.h"

#include <array>
#include <cstdio>

#include "company.h"
#include "pdf_writer.h"

namespace tarq::standin {
namespace {

// Takes UTF-8 and converts it for the PDF writer. It only borrows the PdfPage, which must outlive
// it.
class Page {
 public:
  explicit Page(PdfPage* page) : page_(page) {}

  void Text(float x, float y, const std::string& utf8, float size = 9, bool bold = false) {
    page_->Text(x, y, Utf8ToCp1252(utf8), size, bold);
  }
  void RightText(float right, float y, const std::string& utf8, float size = 9) {
    // Converted before measuring, so that the width is taken from the very bytes that are drawn,
    // at the same size.
    const std::string s = Utf8ToCp1252(utf8);
    page_->Text(right - PdfPage::TextWidth(s, size), y, s, size, false);
  }
  void Line(float x1, float y, float x2) { page_->Line(x1, y, x2); }

 private:
  PdfPage* page_;
};

}  // namespace

// Draws from top to bottom with y as the cursor; PDF coordinates grow upwards, so each step down
// subtracts.
Expected<std::string> InvoicePdf(const Invoice& inv) {
  PdfPage letter(612, 792);  // US Letter, portrait
  Page page(&letter);

  // Both margins are 50 points: 612 - 562 = 50.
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
    // The first row is at 634 and rows are 12 apart, so 41 fit, the last at 154. Stopping here
    // leaves room for the notice, the four totals and the footer.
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
  // With 45 concepts, 41 are drawn and the notice says 4 more. The comma after the call joins the
  // step down to it, so both happen only under this condition.
  if (shown < inv.conceptos.size())
    page.Text(
        left + 105, y,
        "... y " + std::to_string(inv.conceptos.size() - shown) + " conceptos más (ver el XML)"),
        y -= 12;
  page.Line(left, y, right);
  y -= 14;
  // These come from the invoice and not from the drawn rows, so they include the concepts left out
  // above.
  const std::pair<const char*, double> totals[] = {{"Subtotal", inv.subtotal},
                                                   {"Descuento", inv.descuento},
                                                   {"IVA 16%", inv.iva},
                                                   {"Total", inv.total}};
  for (const auto& [label, amount] : totals) {
    page.RightText(right - 90, y, label);
    page.RightText(right, y, Money(amount));
    y -= 12;
  }
  // At a fixed height: on the fullest page the last total is at 80, so this line stays clear of
  // it.
  page.Text(left, 60, "Este documento es una representación impresa de un CFDI.", 8);

  return letter.Document();
}

}  // namespace tarq::standin
