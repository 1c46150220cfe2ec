/*
 * Turns bytes into printable text in one pass, through a shared control test and escaper. Above
 * 0x7F the two entry points part: one keeps whole UTF-8 sequences and escapes stray bytes, the
 * other converts byte by byte.
 */
#include "platform/shown.h"

#include "platform/cp437.h"

namespace orbdex {
namespace {

void Escape(unsigned char b, std::string* out) {
  switch (b) {
    case 0x1B: *out += "\\e"; return;
    case '\t': *out += "\\t"; return;
    case '\r': *out += "\\r"; return;
    case '\n': *out += "\\n"; return;
    case '\\': *out += "\\\\"; return;
  }
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[b >> 4];
  *out += kHex[b & 15];
}

bool Control(unsigned char b) {
  return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (Control(b) || b == '\\')
        Escape(b, &out);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    // One UTF-8 sequence, whole and shortest, and no C1 control.
    const std::size_t n = b >= 0xF5 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // Checked before the loop, which would otherwise read past the end of a cut-off sequence.
    bool valid = n > 0 && i + n <= text.size();
    char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      valid = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    // C2 9B decodes to 0x9B, a C1 control, and is refused; so is E0 80 80, an overlong 0.
    valid = valid && !(c >= 0x80 && c <= 0x9F) && !(n == 3 && c < 0x800) &&
            !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      Escape(b, &out);
      // Only the first byte is passed, so E2 41 gives \xE2 and then A.
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string ShownCp437(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // DEL is below 0x80 too, so this test comes first.
    if (Control(b) || b == '\\')
      Escape(b, &out);
    else if (b < 0x80)
      out += static_cast<char>(b);
    else
      AppendUtf8(cp437::ToUnicode(b), &out);
  }
  return out;
}

}  // namespace orbdex
