#include "platform/lines.h"

namespace orbdex {

LineEnd LineEndOf(TextFile& file, int lines) {
  std::string_view v = TextPart(file.Lookahead(std::size_t{1} << 16));
  if (v.empty()) return LineEnd::Cr;
  std::size_t at = 0;
  int seen = 0;
  while (seen < lines) {
    const void* lf = std::memchr(v.data() + at, '\n', v.size() - at);
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - v.data()) : v.size();
    if (std::memchr(v.data() + at, '\r', end - at)) return LineEnd::Cr;
    if (!lf) break;  // the end of the text, or of what is looked at
    ++seen;
    at = end + 1;
  }
  // Fewer lines than asked for: the file must end with the last of them.
  bool whole = seen == lines || (seen > 0 && at == v.size() && v.size() < (std::size_t{1} << 16));
  return whole ? LineEnd::Lf : LineEnd::Cr;
}

}  // namespace orbdex
