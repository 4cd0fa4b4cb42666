// Writing the one-page PDF (see pdf_writer.h): catalog, page tree, page, content stream and the
// two standard fonts, then the cross-reference table and the trailer.
#include "pdf_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace tarq::standin {
namespace {

// Helvetica's advance widths (thousandths of the size) for the characters 32 to 126; other
// characters count as the width of a digit.
constexpr std::array<short, 95> kHelvetica = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' '../
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0..?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @..O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P.._
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `..o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p..~

std::string Number(double v) {
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.2f", v);
  return buf.data();
}

// A PDF literal string: parentheses and backslashes escaped, other bytes outside printable
// ASCII as octal escapes.
std::string Literal(std::string_view text) {
  std::string out = "(";
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      std::array<char, 8> buf{};
      std::snprintf(buf.data(), buf.size(), "\\%03o", c);
      out += buf.data();
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

}  // namespace

void PdfPage::Text(double x, double y, std::string_view cp1252, double size, bool bold) {
  content_ += "BT /" + std::string(bold ? "F2 " : "F1 ") + Number(size) + " Tf " + Number(x) + " " +
              Number(y) + " Td " + Literal(cp1252) + " Tj ET\n";
}

void PdfPage::Line(double x1, double y, double x2) {
  content_ += Number(x1) + " " + Number(y) + " m " + Number(x2) + " " + Number(y) + " l S\n";
}

double PdfPage::TextWidth(std::string_view cp1252, double size) {
  double units = 0;
  for (unsigned char c : cp1252) units += c >= 32 && c <= 126 ? kHelvetica[c - 32] : 556;
  return units * size / 1000.0;
}

std::string PdfPage::Document() const {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(width_) + " " + Number(height_) +
          "] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content_.size()) + " >>\nstream\n" + content_ + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"};
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    out += std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace tarq::standin
