/*
 * Turns record lines into ten values and back, and does the same for the layout lines, whose
 * pieces are numbers and a label. Reading from a TextFile and splitting a line in memory both fill
 * slots 1 to kFieldCount, so slot 0 carries no value. Writing takes a shortcut: a line that
 * already is its values gets copied and padded, and any other goes through SplitFields and
 * RecordLine. Nothing is shared between calls.
 */
#include "store/record_format.h"

#include "platform/byte_scan.h"

namespace orbdex {

// Pieces are counted from 0 and values from 1, hence the shift by one. Bytes are appended, so the
// values must be cleared first, which also leaves missing ones empty.
void ReadFields(TextFile& file, FieldValues* out, unsigned char separator) {
  for (auto& f : *out) f.clear();
  ScanLinePieces(file, separator, [out](std::size_t piece, std::string_view bytes) {
    if (piece < kFieldCount) (*out)[piece + 1].append(bytes);
  });
}

void SplitFields(std::string_view line, FieldValues* out, unsigned char separator) {
  int n = 0;
  std::size_t start = 0;
  while (n < kFieldCount) {
    const void* sep = std::memchr(line.data() + start, separator, line.size() - start);
    std::size_t end =
        sep ? static_cast<std::size_t>(static_cast<const char*>(sep) - line.data()) : line.size();
    (*out)[++n] = line.substr(start, end - start);
    // No separator left means this was the last piece. After a trailing separator, start equals
    // the line's size, so one more empty value is stored before the loop ends here.
    if (!sep) break;
    start = end + 1;
  }
  while (n < kFieldCount) (*out)[++n].clear();
}

std::string_view FieldOf(std::string_view line, int k, unsigned char separator) {
  std::size_t start = 0;
  for (int n = 1; n < k; ++n) {
    const void* sep = std::memchr(line.data() + start, separator, line.size() - start);
    // The line has fewer than k pieces, so value k is empty.
    if (!sep) return {};
    start = static_cast<std::size_t>(static_cast<const char*>(sep) - line.data()) + 1;
  }
  const void* sep = std::memchr(line.data() + start, separator, line.size() - start);
  std::size_t end = sep ? static_cast<std::size_t>(static_cast<const char*>(sep) - line.data()) : line.size();
  return line.substr(start, std::min<std::size_t>(end - start, FieldText::kMax));
}

int PlainLineSeparators(std::string_view line, unsigned char separator) {
  // Ten values of at most 40 bytes and their separators: no plain line is
  // longer.
  if (line.size() > kFieldCount * (FieldText::kMax + 1)) return -1;
  return PlainSeparators(line.data(), line.data() + line.size(), static_cast<char>(separator),
                         kFieldCount - 1, FieldText::kMax);
}

bool IsPlainRecordLine(std::string_view line, unsigned char separator) {
  return PlainLineSeparators(line, separator) >= 0;
}

void AppendRecordLineOf(std::string_view line, std::string* out, unsigned char separator) {
  if (int seps = PlainLineSeparators(line, separator); seps >= 0) {
    std::size_t at = out->size();
    out->append(line);
    if (separator != kFieldSeparator)
      for (std::size_t i = at; i < out->size(); ++i)
        if (static_cast<unsigned char>((*out)[i]) == separator)
          (*out)[i] = static_cast<char>(kFieldSeparator);
    // A full record line has nine separators: a plain line with two values has one, so eight more
    // are added.
    out->append(static_cast<std::size_t>(kFieldCount - 1 - seps), static_cast<char>(kFieldSeparator));
    return;
  }
  FieldValues fields;
  SplitFields(line, &fields, separator);
  out->append(RecordLine(fields));
}

std::string RecordLine(const FieldValues& fields) {
  std::string line;
  for (int n = 1; n <= kFieldCount; ++n) {
    if (n > 1) line.push_back(static_cast<char>(kFieldSeparator));
    line += fields[n].str();
  }
  return line;
}

std::int16_t ReadLayoutNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t value = 0;
  std::size_t digits = 0;
  if (i < s.size() && s[i] == '$') {
    for (++i; i < s.size(); ++i, ++digits) {
      char c = s[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) return 0;
      value = value * 16 + static_cast<unsigned>(d);
      // Checked at each digit, so that value cannot overflow however long the text is.
      if (value > 0xFFFFFFFFull) return 0;
    }
  } else {
    for (; i < s.size(); ++i, ++digits) {
      char c = s[i];
      if (c < '0' || c > '9') return 0;
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Decimal digits stop below 2^31, while hex may use all 32 bits.
      if (value >= (1ull << 31)) return 0;
    }
  }
  // Blanks, a sign or "$" with no digit after them read as 0.
  if (digits == 0) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  // Negating unsigned wraps instead of overflowing: "-5" becomes 0xFFFFFFFB, whose low 16 bits are
  // -5 again. Likewise "$FFFF" gives -1 and "70000" gives 4464.
  if (negative) v = 0u - v;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
}

FieldLayout FieldLayoutOf(const FieldValues& v) {
  return FieldLayout{ReadLayoutNumber(v[1]), ReadLayoutNumber(v[2]), ReadLayoutNumber(v[3]),
                     ReadLayoutNumber(v[4]), FieldName(std::string_view(v[5]))};
}

// The pieces stand in the order FieldLayoutOf reads them.
std::string LayoutLine(const FieldLayout& f) {
  const char sep = static_cast<char>(kFieldSeparator);
  return std::to_string(f.valueX) + sep + std::to_string(f.valueY) + sep + std::to_string(f.labelX) + sep +
         std::to_string(f.labelY) + sep + f.name.str();
}

FieldLayout DefaultFieldLayout(int k) {
  FieldLayout f;
  f.valueX = 10;
  f.valueY = static_cast<std::int16_t>(k + 3);
  f.labelX = 1;
  f.labelY = static_cast<std::int16_t>(k + 3);
  // The blank pads one-digit numbers, so "Field 1:" and "Field10:" both take eight columns and end
  // before the value column.
  f.name = std::string("Field") + (k < 10 ? " " : "") + std::to_string(k) + ":";
  return f;
}

Layout DefaultLayout() {
  Layout l;
  for (int k = 1; k <= kFieldCount; ++k) l[k] = DefaultFieldLayout(k);
  return l;
}

}  // namespace orbdex
