#pragma once
// Code page 437: every byte as its Unicode character, the closest ASCII
// character for terminals without UTF-8, and typed characters back to bytes.

#include <optional>
#include <string>

namespace orbdex {

// Appends a character in UTF-8.
void AppendUtf8(char32_t c, std::string* out);

}  // namespace orbdex

namespace orbdex::cp437 {

char32_t ToUnicode(unsigned char byte);
char ToAscii(unsigned char byte);
std::optional<unsigned char> FromUnicode(char32_t ch);

}  // namespace orbdex::cp437
