// Content types of answers: by a file name's extension, or sniffed from a body's first bytes.
#include "content_type.h"

#include <utility>

#include "text_util.h"

namespace tarq::http::detail {

std::string ContentTypeByExtension(std::string_view file_name) {
  std::size_t slash = file_name.find_last_of('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::size_t dot = file_name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view ext = file_name.substr(dot);
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".eot", "application/vnd.ms-fontobject"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  for (const auto& [e, type] : kTypes) {
    if (EqualsIgnoreCase(ext, e)) return type;
  }
  return "";
}

namespace {

bool IsSniffSpace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

bool StartsWith(std::string_view data, std::string_view sig) {
  return data.substr(0, sig.size()) == sig;
}

// Matches `pat` under `mask` byte by byte.
bool Masked(std::string_view data, std::string_view mask, std::string_view pat) {
  if (data.size() < mask.size()) return false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pat[i])) {
      return false;
    }
  }
  return true;
}

bool HtmlSig(std::string_view data, std::string_view sig) {
  if (data.size() < sig.size() + 1) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    unsigned char db = static_cast<unsigned char>(data[i]);
    unsigned char b = static_cast<unsigned char>(sig[i]);
    if (b >= 'A' && b <= 'Z') db &= 0xDF;
    if (b != db) return false;
  }
  char next = data[sig.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  using namespace std::string_view_literals;
  if (data.size() > 512) data = data.substr(0, 512);
  std::size_t ws = 0;
  while (ws < data.size() && IsSniffSpace(static_cast<unsigned char>(data[ws]))) ++ws;
  std::string_view trimmed = data.substr(ws);
  for (std::string_view sig : {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv,
                               "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv, "<A"sv, "<STYLE"sv,
                               "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv}) {
    if (HtmlSig(trimmed, sig)) return "text/html; charset=utf-8";
  }
  if (StartsWith(trimmed, "<?xml")) return "text/xml; charset=utf-8";
  if (StartsWith(data, "%PDF-")) return "application/pdf";
  if (StartsWith(data, "%!PS-Adobe-")) return "application/postscript";
  if (Masked(data, "\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv)) {
    return "text/plain; charset=utf-16be";
  }
  if (Masked(data, "\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv)) {
    return "text/plain; charset=utf-16le";
  }
  if (Masked(data, "\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv)) return "text/plain; charset=utf-8";
  if (StartsWith(data, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (StartsWith(data, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (StartsWith(data, "BM")) return "image/bmp";
  if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a")) return "image/gif";
  if (Masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WEBPVP"sv)) {
    return "image/webp";
  }
  if (StartsWith(data, "\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (StartsWith(data, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (StartsWith(data, "OggS\x00"sv)) return "application/ogg";
  if (Masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WAVE"sv)) {
    return "audio/wave";
  }
  if (StartsWith(data, "ID3")) return "audio/mpeg";
  if (StartsWith(data, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (data.size() >= 12 && data.substr(4, 4) == "ftyp") {
    std::uint32_t box = (static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 24) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(data[1])) << 16) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(data[2])) << 8) |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(data[3]));
    if (box % 4 == 0 && data.size() >= box) {
      for (std::size_t st = 8; st + 3 <= box; st += 4) {
        if (st == 12) continue;
        if (data.substr(st, 3) == "mp4") return "video/mp4";
      }
    }
  }
  if (StartsWith(data, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (StartsWith(data, "OTTO")) return "font/otf";
  if (StartsWith(data, "ttcf")) return "font/collection";
  if (StartsWith(data, "wOFF")) return "font/woff";
  if (StartsWith(data, "wOF2")) return "font/woff2";
  if (StartsWith(data, "\x1F\x8B\x08"sv)) return "application/x-gzip";
  if (StartsWith(data, "PK\x03\x04"sv)) return "application/zip";
  if (StartsWith(data, "Rar!\x1A\x07\x00"sv) || StartsWith(data, "Rar!\x1A\x07\x01\x00"sv)) {
    return "application/x-rar-compressed";
  }
  if (StartsWith(data, "\x00\x61\x73\x6D"sv)) return "application/wasm";
  for (unsigned char b : trimmed) {
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace tarq::http::detail
