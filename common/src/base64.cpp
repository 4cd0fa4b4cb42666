// Standard Base64. Written here rather than taken from OpenSSL: its BIO/EVP codecs accept
// and produce line-broken text and cannot report the offset of a fault or keep the bytes
// decoded before one, which the invoice files and the password reading need.
#include "tarq/base64.h"

namespace tarq::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes quanta of four; stops at the first fault and gives its input offset (or npos).
std::size_t DecodeInto(std::string_view in, bool skip_breaks, std::string& out) {
  unsigned acc = 0;
  int have = 0;
  std::size_t i = 0;
  for (; i < in.size(); ++i) {
    char c = in[i];
    if (skip_breaks && (c == '\r' || c == '\n')) continue;
    if (c == '=') break;
    int v = Value(c);
    if (v < 0) return i;
    acc = (acc << 6) | static_cast<unsigned>(v);
    if (++have == 4) {
      out += static_cast<char>((acc >> 16) & 0xFF);
      out += static_cast<char>((acc >> 8) & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      have = 0;
    }
  }
  if (have == 1) return i;  // a lone sextet is never valid
  std::size_t fault_at = i;
  if (have == 0) return i == in.size() ? std::string_view::npos : i;
  // Padding: have == 2 needs "==", have == 3 needs "=".
  std::size_t pads = 0;
  std::size_t j = i;
  for (; j < in.size(); ++j) {
    char c = in[j];
    if (skip_breaks && (c == '\r' || c == '\n')) continue;
    if (c != '=') break;
    ++pads;
  }
  if (pads != static_cast<std::size_t>(4 - have) || j != in.size()) {
    // Keep the whole bytes of the partial quantum, as decoders do before reporting a fault.
    if (have == 2) out += static_cast<char>((acc >> 4) & 0xFF);
    if (have == 3) {
      out += static_cast<char>((acc >> 10) & 0xFF);
      out += static_cast<char>((acc >> 2) & 0xFF);
    }
    return j < in.size() ? j : fault_at;
  }
  if (have == 2) out += static_cast<char>((acc >> 4) & 0xFF);
  if (have == 3) {
    out += static_cast<char>((acc >> 10) & 0xFF);
    out += static_cast<char>((acc >> 2) & 0xFF);
  }
  return std::string_view::npos;
}

}  // namespace

std::string Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<std::string> Decode(std::string_view text) {
  std::string out;
  std::size_t at = DecodeInto(text, false, out);
  if (at != std::string_view::npos)
    return Error("illegal base64 data at input byte " + std::to_string(at));
  return out;
}

std::string DecodeLenient(std::string_view text, bool* fault) {
  std::string out;
  std::size_t at = DecodeInto(text, true, out);
  if (fault != nullptr) *fault = at != std::string_view::npos;
  return out;
}

}  // namespace tarq::base64
