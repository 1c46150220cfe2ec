// CSV (RFC 4180, with the leniency of spreadsheet programs) and TSV (one
// record per line, values separated by TAB, no quoting: what orbdex-export
// writes by default).

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/readers.h"
#include "platform/byte_scan.h"

namespace orbdex::formats::detail {
namespace {

constexpr const char* kPastTenth = "columns past the tenth";

// The delimiter of a CSV file: of comma, semicolon and TAB, the one found
// most often outside quotes in the first line (comma on a tie). Only the
// first 64 KiB are looked at, so a huge first line is never held.
char GuessDelimiter(Input& in) {
  std::string_view head = in.Ahead(Input::kAheadMax);
  int comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

class TableReader {
 public:
  TableReader(Input& in, Context& cx)
      : in_(in),
        cx_(cx),
        csv_(cx.options.format == Format::kCsv),
        header_(cx.options.header.value_or(csv_)),
        bulk_(cx.options.bulk),
        decoder_(CharsetOf(cx.options.encoding)),
        builder_(cx.converter) {}

  void Read() {
    if (cx_.options.encoding == Encoding::kUtf8) in_.SkipBom();
    delimiter_ = cx_.options.delimiter ? *cx_.options.delimiter : csv_ ? GuessDelimiter(in_) : '\t';
    if (!header_) cx_.Labels(DefaultLabels());
    if (csv_)
      ReadCsv();
    else
      ReadTsv();
    cx_.Labels(DefaultLabels());  // a header-only or empty input
  }

 private:
  void ReadCsv() {
    enum State { kStart, kUnquoted, kQuoted, kQuote } state = kStart;
    long long openedOn = 0;
    for (;;) {
      if (bulk_ && state == kStart && AtRowStart() && PlainLine('"')) continue;
      int b = in_.Get();
      if (b < 0) break;
      if (state == kQuoted) {
        if (b == '"') {
          state = kQuote;
        } else {
          Put(b);
          PutRun('"');
        }
        continue;
      }
      if (state == kQuote && b == '"') {  // a doubled quote
        Put(b);
        state = kQuoted;
        continue;
      }
      if (state == kStart && b == '"') {
        state = kQuoted;
        openedOn = in_.line();
        ++rowBytes_;
        continue;
      }
      if (b == delimiter_) {
        ++rowBytes_;
        EndField();
        state = kStart;
      } else if (b == '\r' || b == '\n') {
        if (b == '\r' && in_.Peek() == '\n') in_.Get();
        EndRow();
        state = kStart;
      } else {
        // Text after a closing quote is kept, as spreadsheets keep it.
        Put(b);
        PutRun(delimiter_);
        state = kUnquoted;
      }
    }
    if (state == kQuoted)
      throw MalformedInput{openedOn, "the quoted value that begins here has no closing quote"};
    EndRow();
  }

  void ReadTsv() {
    for (;;) {
      if (bulk_ && AtRowStart() && PlainLine('\x7F'))
        continue;  // DEL: no byte is refused but for being no text
      int b = in_.Get();
      if (b < 0) break;
      if (b == delimiter_) {
        ++rowBytes_;
        EndField();
      } else if (b == '\n') {
        EndRow();
      } else if (b != '\r' || in_.Peek() != '\n') {
        Put(b);
        PutRun(delimiter_);
      }
    }
    EndRow();
  }

  bool AtRowStart() const { return column_ == 0 && rowBytes_ == 0; }

  // Most lines of most files are short values of printable ASCII: such a
  // line, whole in the buffer, becomes its record at once, with nothing to
  // convert, cut or count. Anything else (a quote, a byte outside printable
  // ASCII, a bare CR, an eleventh column, a long value, an empty line, the
  // header row) is left to the byte-by-byte reading.
  bool PlainLine(char refused) {
    if (header_ && !cx_.labelsGiven) return false;
    // Only the first bytes can hold a plain line's end: past them nothing
    // is looked at, and the buffer is topped up only when fewer are there.
    constexpr std::size_t kLook = kPlainLineMax + 2;
    std::string_view buffered = in_.Buffered();
    if (buffered.size() < kLook) buffered = in_.Refill();
    const char* nl =
        static_cast<const char*>(std::memchr(buffered.data(), '\n', std::min(buffered.size(), kLook)));
    if (!nl) return false;
    const char* b = buffered.data();
    const char* e = nl > b && nl[-1] == '\r' ? nl - 1 : nl;
    if (e == b || static_cast<std::size_t>(e - b) > kPlainLineMax) return false;
    const int seps = PlainSeparators(b, e, delimiter_, kFields - 1, kValueMax);
    if (seps < 0) return false;
    // Checked and copied in one pass, each delimiter written as the
    // separator; the values missing at the end are empty.
    const std::size_t n = static_cast<std::size_t>(e - b),
                      missing = static_cast<std::size_t>(kFields - 1 - seps);
    if (!CopyPlain(b, e, delimiter_, kSeparatorByte, refused, refused, scratch_.data())) return false;
    std::memset(scratch_.data() + n, kSeparatorByte, missing);
    cx_.RecordLine(std::string_view(scratch_.data(), n + missing));
    in_.PassLine(static_cast<std::size_t>(nl + 1 - b));
    return true;
  }

  // After a character of a value: the printable ASCII that follows in the
  // buffer, up to `stop`, put at once.
  void PutRun(char stop) {
    if (!bulk_ || decoder_.pending()) return;
    const std::size_t n = in_.AsciiRun(stop, stop);
    if (n == 0) return;
    rowBytes_ += static_cast<long long>(n);
    if (column_ < kFields)
      builder_.PutAscii(in_.Buffered().substr(0, n));
    else
      droppedText_ = true;
    in_.Pass(n);
  }

  void Put(int b) {
    ++rowBytes_;
    std::int32_t c = decoder_.Feed(static_cast<unsigned char>(b));
    if (c == Decoder::kInvalid) in_.Fail(kInvalidUtf8);
    if (c < 0) return;
    if (column_ < kFields)
      builder_.Put(static_cast<char32_t>(c));
    else
      droppedText_ = true;
  }

  void EndField() {
    if (decoder_.pending()) in_.Fail(kInvalidUtf8);
    if (column_ < kFields) {
      builder_.TakeInto(row_[column_]);
    } else if (droppedText_) {
      ++dropped_;
    }
    droppedText_ = false;
    ++column_;
  }

  void EndRow() {
    if (rowBytes_ > 0) {  // an empty line is no record
      EndField();
      if (header_ && !cx_.labelsGiven) {
        std::array<const Piece*, kFields> texts{};
        for (int k = 0; k < kFields && k < column_; ++k) texts[k] = &row_[k];
        cx_.Labels(MakeLabels(texts, cx_.summary));
      } else {
        for (int k = 0; k < kFields; ++k) CountInto(row_[k], values_[k], cx_.summary);
        cx_.Record(values_);
      }
    }
    if (dropped_ > 0) cx_.Drop(kPastTenth, dropped_);
    dropped_ = 0;
    for (Piece& p : row_) p.Clear();
    column_ = 0;
    rowBytes_ = 0;
  }

  Input& in_;
  Context& cx_;
  bool csv_;
  bool header_;
  bool bulk_;
  char delimiter_ = ',';
  Decoder decoder_;
  ValueBuilder builder_;
  std::array<Piece, kFields> row_;
  Values values_;  // the row's values, their room kept from row to row
  int column_ = 0;
  long long rowBytes_ = 0;
  bool droppedText_ = false;
  long long dropped_ = 0;  // values past the tenth in this row
  // A plain line as its record line.
  static constexpr std::size_t kPlainLineMax = kFields * (kValueMax + 1);
  std::array<char, kPlainLineMax + kFields> scratch_;
};

}  // namespace

void ReadTable(Input& in, Context& cx) {
  TableReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
