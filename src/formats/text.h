#pragma once
// UTF-8 text to code page 437, as the importers convert values: a character
// that code page 437 has becomes its byte; any other becomes its closest
// ASCII (ICU's Any-Latin and Latin-ASCII transliterations: ł to l, ß to ss,
// “ to ", — to -), or "?" when there is none (€ among them). Control
// characters and the characters of bytes 13, 26 and 254 (♪ → ■), which a
// DataFile line cannot hold, become a blank; CR LF becomes one blank.

#include <optional>
#include <string>
#include <string_view>

namespace orbdex::formats {

struct Converted {
  std::string bytes;  // code page 437
  long long transliterated = 0;
  long long replaced = 0;
};

// The whole text, not cut at 40; nullopt when it is not valid UTF-8.
std::optional<Converted> ConvertUtf8(std::string_view utf8);

// For `orbdex-export --find TEXT`: the search text in the bytes it must
// match; nullopt when it is not valid UTF-8.
std::optional<std::string> SearchTextToCp437(std::string_view utf8);

}  // namespace orbdex::formats
