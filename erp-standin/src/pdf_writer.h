// A one-page PDF of text and lines in the standard Helvetica fonts (no embedded fonts, no
// compression): enough for the stand-in's printed invoice on every platform. Texts are given in
// Windows-1252, the fonts' WinAnsi encoding. Coordinates are points from the lower left corner.
#pragma once

#include <string>
#include <string_view>

namespace tarq::standin {

class PdfPage {
 public:
  PdfPage(double width, double height) : width_(width), height_(height) {}

  void Text(double x, double y, std::string_view cp1252, double size, bool bold);
  void Line(double x1, double y, double x2);

  // The width of a text in regular Helvetica at `size` points.
  static double TextWidth(std::string_view cp1252, double size);

  // The whole PDF file holding this page.
  std::string Document() const;

 private:
  double width_, height_;
  std::string content_;  // the page's content stream
};

}  // namespace tarq::standin
