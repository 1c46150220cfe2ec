#include "tools/export.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "formats/ldif_write.h"
#include "formats/text.h"
#include "formats/vcard.h"
#include "platform/byte_scan.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/text_file.h"
#include "store/datafile.h"
#include "store/record_format.h"
#include "tools/command_line.h"
#include "tools/common.h"
#include "tools/output.h"

namespace orbdex {
namespace {

// What a byte asks of each format, one bit each.
enum ByteClass : unsigned char {
  kNotAscii = 1,    // not printable ASCII: encoded, or written another way
  kCsvQuoted = 2,   // a value holding it is quoted in CSV
  kJsonEscaped = 4  // escaped in JSON
};
struct ByteClasses {
  unsigned char of[256];
  ByteClasses() {
    for (int b = 0; b < 256; ++b) {
      of[b] = b < 0x20 || b > 0x7E ? kNotAscii : 0;
      if (b == ',' || b == '"' || b == '\r' || b == '\n' || b == ';') of[b] |= kCsvQuoted;
      if (b == '"' || b == '\\') of[b] |= kJsonEscaped;
    }
  }
  // The classes of the bytes of `v`, together.
  unsigned char In(std::string_view v) const {
    unsigned char c = 0;
    for (unsigned char b : v) c |= of[b];
    return c;
  }
};

// Windows-1252's byte for a character, or 0 when it has none.
unsigned char Windows1252Of(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  static const char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

enum class OutEncoding { kUtf8, kCp437, kWindows1252 };

// Writes records in one growing buffer, handed on in large pieces.
class Writer {
 public:
  enum class Format { Tsv, Csv, Json, VCard, Ldif, Mutt };

  Writer(std::function<void(std::string_view)> out, std::string_view format, OutEncoding encoding, bool bom)
      : out_(std::move(out)),
        format_(format == "csv"     ? Format::Csv
                : format == "json"  ? Format::Json
                : format == "vcard" ? Format::VCard
                : format == "ldif"  ? Format::Ldif
                : format == "mutt"  ? Format::Mutt
                                    : Format::Tsv),
        utf8_(encoding != OutEncoding::kCp437),
        bom_(bom) {
    for (int b = 0; b < 256; ++b) {
      std::string& e = encoded_[b];
      const char32_t c = cp437::ToUnicode(static_cast<unsigned char>(b));
      if (encoding == OutEncoding::kCp437) {
        e.assign(1, static_cast<char>(b));
      } else if (encoding == OutEncoding::kUtf8) {
        AppendUtf8(c, &e);
      } else if (unsigned char w = Windows1252Of(c); w != 0 || b == 0) {
        e.assign(1, static_cast<char>(b == 0 ? ' ' : w));
      } else {
        e = "?";
        unmapped_[b] = true;
      }
    }
    buf_.reserve(kHandOn + 4096);
  }
  ~Writer() { Flush(); }

  void Start(const Layout& layout) {
    if (bom_) buf_ += "\xEF\xBB\xBF";
    for (int k = 1; k <= kFieldCount; ++k)
      cardLabels_[static_cast<std::size_t>(k - 1)] = layout[k].name.str();
    roles_ = formats::RolesOf(cardLabels_);
    if (format_ == Format::Ldif) buf_ += formats::LdifStart();
    std::string labels[kFieldCount + 1];
    for (int k = 1; k <= kFieldCount; ++k) {
      labels[k] = layout[k].name.str();
      if (!labels[k].empty() && labels[k].back() == ':') labels[k].pop_back();
      if (format_ == Format::Csv) CountBlanks(labels[k]);
    }
    if (format_ == Format::Csv) {
      for (int k = 1; k <= kFieldCount; ++k) {
        if (k > 1) buf_ += ',';
        Csv(labels[k]);
      }
      buf_ += "\r\n";
    } else if (format_ == Format::Json) {
      // Keys: the labels, unless empty or already taken.
      std::set<std::string> taken;
      for (int k = 1; k <= kFieldCount; ++k) {
        std::string key;
        for (unsigned char c : labels[k]) key += encoded_[c];
        if (key.empty() || !taken.insert(key).second)
          key = "field" + std::to_string(k);
        else
          CountBlanks(labels[k]);
        std::string quoted;
        std::swap(buf_, quoted);
        Json(key, false);
        std::swap(buf_, quoted);
        keys_[k] = quoted + ": ";
        jsonRecordMost_ += keys_[k].size() + 4;  // the key, its quotes and a comma and blank
      }
      buf_ += '[';
      std::string joints[kFieldCount + 2];
      joints[0] = "\n  {" + keys_[1] + '"';
      joints[1] = ",\n  {" + keys_[1] + '"';
      for (int k = 1; k < kFieldCount; ++k) joints[k + 1] = "\", " + keys_[k + 1] + '"';
      joints[kFieldCount + 1] = "\"}";
      jsonJoints_ = std::make_unique<Joint[]>(kFieldCount + 2);
      for (int k = 0; k < kFieldCount + 2; ++k) {
        if (joints[k].size() > kBlock) {
          jsonJoints_.reset();
          break;
        }
        std::memcpy(jsonJoints_[k].bytes, joints[k].data(), joints[k].size());
        jsonJoints_[k].size = joints[k].size();
        if (joints[k].size() > kBlock / 2) jsonShortJoints_ = false;
      }
    }
  }

  // The usual record line: printable ASCII, at most ten values of at most
  // 40 characters, no comma or quote for CSV. Written straight from the
  // line, its separators turned in the same pass; false when the line needs
  // the field-by-field way.
  bool FastLine(std::string_view line) {
    if (!bulk) return false;
    if (format_ == Format::Json) return FastJsonLine(line);
    if (format_ != Format::Tsv && format_ != Format::Csv) return false;
    const int seps = PlainLineSeparators(line);
    if (seps < 0) return false;
    const bool csv = format_ == Format::Csv;
    // A semicolon is quoted in CSV (see Csv): not a plain value there.
    if (csv && std::memchr(line.data(), ';', line.size())) return false;
    const char sep = csv ? ',' : '\t';
    const std::size_t at = buf_.size();
    buf_.resize(at + line.size());
    if (!CopyPlain(line.data(), line.data() + line.size(), static_cast<char>(kFieldSeparator), sep,
                   csv ? ',' : 0, csv ? '"' : 0, buf_.data() + at)) {
      buf_.resize(at);
      return false;
    }
    buf_.append(static_cast<std::size_t>(kFieldCount - 1 - seps), sep);
    buf_ += csv ? "\r\n" : "\n";
    if (buf_.size() >= kHandOn) Flush();
    return true;
  }

  // The same for JSON: every value of the line is printable ASCII with no
  // quote or backslash, so each is written as it stands between its key
  // and quotes; the values past the line's last separator are empty.
  bool FastJsonLine(std::string_view line) {
    if (!jsonJoints_) return false;
    // Ten values of at most 40 bytes and their separators: no plain line
    // is longer.
    const std::size_t n = line.size();
    if (n > kFieldCount * (FieldText::kMax + 1)) return false;
    // The separators' places (one more found than a line may hold tells
    // that it holds too many), and from them the values' lengths.
    std::uint32_t at[kFieldCount];
    const char sep = static_cast<char>(kFieldSeparator);
    const int seps = static_cast<int>(FindBytes(line.data(), line.data() + n, sep, at, kFieldCount));
    if (seps >= kFieldCount) return false;
    for (int k = 0; k <= seps; ++k) {
      const std::size_t from = k == 0 ? 0 : at[k - 1] + 1, to = k == seps ? n : at[k];
      if (to - from > FieldText::kMax) return false;
    }
    // Checked and copied in one pass, to a place with room after it: each
    // value is then moved in one block of fixed size.
    scratch_.resize(n + kBlock);
    if (!CopyPlain(line.data(), line.data() + n, sep, sep, '"', '\\', scratch_.data())) return false;
    const std::size_t from = buf_.size();
    buf_.resize(from + jsonRecordMost_ + n + kBlock);
    char* out = buf_.data() + from;
    const char* v = scratch_.data();
    const Joint* joint = jsonJoints_.get();
    // The usual keys are short: their joints are moved in half a block.
    auto fields = [&](auto put) {
      put(joint[first_ ? 0 : 1]);
      std::size_t start = 0;
      for (int k = 1; k <= kFieldCount; ++k) {
        const std::size_t end = k <= seps ? at[k - 1] : k == seps + 1 ? n : start;
        std::memcpy(out, v + start, kValueBlock);
        out += end - start;
        put(joint[k + 1]);
        start = end < n ? end + 1 : n;
      }
    };
    if (jsonShortJoints_)
      fields([&out](const Joint& j) {
        std::memcpy(out, j.bytes, kBlock / 2);
        out += j.size;
      });
    else
      fields([&out](const Joint& j) {
        std::memcpy(out, j.bytes, kBlock);
        out += j.size;
      });
    first_ = false;
    buf_.resize(static_cast<std::size_t>(out - buf_.data()));
    if (buf_.size() >= kHandOn) Flush();
    return true;
  }

  void Record(const FieldValues& f) {
    for (int k = 1; k <= kFieldCount; ++k) CountBlanks(f[k]);
    switch (format_) {
      case Format::Tsv: TsvRecord(f); break;
      case Format::Csv:
        for (int k = 1; k <= kFieldCount; ++k) {
          if (k > 1) buf_ += ',';
          Csv(f[k]);
        }
        buf_ += "\r\n";
        break;
      case Format::VCard:
      case Format::Ldif:
      case Format::Mutt: CardRecord(f); break;
      case Format::Json: JsonRecord(f); break;
    }
    if (buf_.size() >= kHandOn) Flush();
  }

  void Finish() {
    if (format_ == Format::Json) buf_ += first_ ? "]\n" : "\n]\n";
    if (format_ == Format::Mutt) {
      buf_ += "orbdex: " + std::to_string(muttMatches_) + (muttMatches_ == 1 ? " match\n" : " matches\n");
      buf_ += muttLines_;
    }
    Flush();
  }

  // What the output could not hold and got as blanks instead: byte 0 in
  // UTF-8 (the blank it shows as: it has no character of its own), and TAB
  // and LF in a cp437 TSV value.
  long long nulBlanks = 0;
  long long tabBlanks = 0;
  // Characters the output's code page (windows-1252) lacks, written as "?".
  long long unmapped = 0;
  // Plain lines written straight from the line (the usual way); false:
  // every record the value-by-value way, which the tests hold the fast way
  // to.
  bool bulk = true;

 private:
  static constexpr std::size_t kHandOn = 1 << 16;

  static std::string Utf8(std::string_view cp437Bytes) {
    std::string s;
    for (unsigned char b : cp437Bytes) AppendUtf8(cp437::ToUnicode(b), &s);
    return s;
  }
  void Flush() {
    out_(buf_);
    buf_.clear();
  }
  void TsvRecord(const FieldValues& f) {
    for (int k = 1; k <= kFieldCount; ++k) {
      if (k > 1) buf_ += '\t';
      std::string_view v = f[k];
      if (!(classes_.In(v) & kNotAscii)) {
        buf_ += v;
        continue;
      }
      for (unsigned char c : v)
        buf_ += (c == '\t' || c == '\n') && !utf8_ ? std::string_view(" ") : std::string_view(encoded_[c]);
    }
    buf_ += '\n';
  }
  // vCard, LDIF and mutt's query: the record as a card by its labels.
  void CardRecord(const FieldValues& f) {
    formats::Values v;
    for (int k = 1; k <= kFieldCount; ++k) v[static_cast<std::size_t>(k - 1)] = f[k].str();
    const formats::Card card = formats::CardOf(roles_, cardLabels_, v);
    if (format_ == Format::VCard) {
      formats::AppendVCard(card, &buf_);
    } else if (format_ == Format::Ldif) {
      formats::AppendLdif(card, &dns_, &buf_);
    } else {
      // mutt's query: address, name, a phone; one line an address.
      for (const std::string& e : card.emails) {
        muttLines_ += Utf8(e) + '\t' + Utf8(card.name) + '\t' +
                      (card.phones.empty() ? "" : Utf8(card.phones.front().number)) + '\n';
        ++muttMatches_;
      }
    }
  }
  void JsonRecord(const FieldValues& f) {
    buf_ += first_ ? "\n  {" : ",\n  {";
    first_ = false;
    for (int k = 1; k <= kFieldCount; ++k) {
      if (k > 1) buf_ += ", ";
      buf_ += keys_[k];
      Json(f[k], true);
    }
    buf_ += '}';
  }
  void CountBlanks(std::string_view v) {
    if (!(classes_.In(v) & kNotAscii)) return;
    for (unsigned char c : v) {
      if (unmapped_[c] && (format_ == Format::Tsv || format_ == Format::Csv)) ++unmapped;
      if (c == 0 && utf8_) ++nulBlanks;
      if ((c == '\t' || c == '\n') && !utf8_ && format_ == Format::Tsv) ++tabBlanks;
    }
  }
  // A value, quoted when it holds a comma, a quote or a line end, or a
  // semicolon or raw TAB, which could make a reader that guesses the
  // delimiter from the header row take one of those instead of the comma.
  void Csv(std::string_view bytes) {
    const unsigned char c = classes_.In(bytes);
    if (!c) {
      buf_ += bytes;
      return;
    }
    const bool quote = (c & kCsvQuoted) || (!utf8_ && std::memchr(bytes.data(), '\t', bytes.size()));
    if (quote) buf_ += '"';
    for (unsigned char b : bytes) {
      if (b == '"') buf_ += '"';
      buf_ += encoded_[b];
    }
    if (quote) buf_ += '"';
  }
  // A string; `encode` turns code page 437 bytes into UTF-8 first.
  void Json(std::string_view bytes, bool encode) {
    buf_ += '"';
    if (!(classes_.In(bytes) & (kNotAscii | kJsonEscaped))) {
      buf_ += bytes;
      buf_ += '"';
      return;
    }
    for (unsigned char c : bytes) {
      if (c == '"' || c == '\\') {
        buf_ += '\\';
        buf_ += static_cast<char>(c);
      } else if (encode) {
        buf_ += encoded_[c];  // every byte has a printable character in UTF-8
      } else if (c < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        buf_ += esc;
      } else {
        buf_ += static_cast<char>(c);
      }
    }
    buf_ += '"';
  }

  std::function<void(std::string_view)> out_;
  const Format format_;
  // Text goes out as characters (UTF-8 or windows-1252), not as its bytes.
  const bool utf8_;
  const bool bom_;
  const ByteClasses classes_;
  std::string encoded_[256];
  bool unmapped_[256] = {};
  formats::Values cardLabels_;
  formats::Roles roles_{};
  std::set<std::string> dns_;  // LDIF: every dn written
  std::string muttLines_;
  long long muttMatches_ = 0;
  std::string keys_[kFieldCount + 1];
  // The bytes of a JSON record besides its values, at most.
  std::size_t jsonRecordMost_ = 8;
  std::string scratch_;
  // What a JSON record holds between its values, each kept in a block of
  // fixed size: 0 its start as the first record, 1 as any other, k + 1
  // after value k. Null when one of them is too long for its block.
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kValueBlock = 48;
  static_assert(FieldText::kMax <= kValueBlock && kValueBlock <= kBlock,
                "a plain value is moved in one block");
  struct Joint {
    char bytes[kBlock];
    std::size_t size;
  };
  std::unique_ptr<Joint[]> jsonJoints_;
  bool jsonShortJoints_ = true;  // each fits in half a block
  std::string buf_;
  bool first_ = true;
};

}  // namespace

namespace {

struct ExportSettings {
  std::string format = "tsv", encoding = "utf-8";
  std::optional<std::string> find, output;
  bool force = false;
  bool bom = false;
  // From them, once checked:
  std::string input;  // the DataFile; "-" is standard input
  OutEncoding outEncoding = OutEncoding::kUtf8;
  // --find's text in the bytes a value holds, with a to z in capitals as
  // Find matches them.
  std::string needle;
};

using S = ExportSettings;

std::string None() {
  return {};
}

const tools::Grammar kExportGrammar = {
    "orbdex-export", "DATAFILE",
    "Writes the records of an Orbdex DataFile, read as Orbdex reads them (ten\n"
    "values of at most 40 characters), to standard output or OUT.\n",
    "DATAFILE \"-\" is standard input (a pipe).\n"
    "OUT is never the DataFile read, nor a DataFile open in Orbdex or another\n"
    "tool; an existing OUT that holds anything is replaced only with --force; a\n"
    "file is written beside itself and takes its name only when complete; - is\n"
    "standard output.\n"
    "Exit status: 0 done; 1 --find matched no record; 2 a bad command line, an\n"
    "unreadable DataFile, a refused output or one that cannot be written.\n"};

const std::vector<tools::Option<S>>& ExportOptions() {
  static const std::vector<tools::Option<S>> rows = {
      {"format", 0, "FORMAT",
       "tsv (default): one record a line, values separated\n"
       "by TAB, as Orbdex's tab import reads them; csv: RFC\n"
       "4180 with a header row of the labels; json: an array\n"
       "of objects keyed by the labels; vcard: vCard 4.0 by\n"
       "the labels; ldif: LDIF entries by the labels; mutt:\n"
       "mutt's query format (address TAB name TAB phone)",
       [](S& s, const std::string& v) { return s.format = v, None(); }},
      {"encoding", 0, "NAME",
       "utf-8 (default): code page 437 characters as UTF-8;\n"
       "windows-1252: what spreadsheets on Windows read (a\n"
       "character it lacks becomes \"?\"); cp437: the bytes as\n"
       "they are (TSV and CSV only)",
       [](S& s, const std::string& v) { return s.encoding = v, None(); }},
      {"bom", 0, nullptr, "a UTF-8 byte-order mark first (CSV and TSV), for\nspreadsheets on Windows",
       [](S& s, const std::string&) { return s.bom = true, None(); }},
      {"find", 0, "TEXT",
       "only the records in which Find would stop: TEXT in a\n"
       "value, the letters a to z in either case",
       [](S& s, const std::string& v) { return s.find = v, None(); }},
      {"output", 'o', "OUT", "the file to write (default: standard output)",
       [](S& s, const std::string& v) { return s.output = v, None(); }},
      {"force", 0, nullptr, "replace OUT if it holds anything",
       [](S& s, const std::string&) { return s.force = true, None(); }},
  };
  return rows;
}

}  // namespace

namespace {

bool IsTable(const std::string& format) {
  return format == "tsv" || format == "csv";
}

std::optional<OutEncoding> OutEncodingNamed(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "utf-8" || lower == "utf8") return OutEncoding::kUtf8;
  if (lower == "cp437" || lower == "ibm437" || lower == "437") return OutEncoding::kCp437;
  if (lower == "windows-1252" || lower == "cp1252" || lower == "latin1" || lower == "latin-1" ||
      lower == "iso-8859-1")
    return OutEncoding::kWindows1252;
  return std::nullopt;
}

// What a format other than TSV and CSV is called in a message.
const char* FormatTitle(const std::string& format) {
  return format == "json" ? "JSON" : format == "vcard" ? "vCard" : format == "ldif" ? "LDIF" : "mutt's query";
}

// --format, --encoding and --bom together.
std::string CheckFormat(S& s) {
  const bool table = IsTable(s.format);
  if (!table && s.format != "json" && s.format != "vcard" && s.format != "ldif" && s.format != "mutt")
    return "unknown format '" + s.format + "' (tsv, csv, json, vcard, ldif or mutt)";
  const std::optional<OutEncoding> encoding = OutEncodingNamed(s.encoding);
  if (!encoding) return "unknown encoding '" + s.encoding + "' (utf-8, windows-1252 or cp437)";
  s.outEncoding = *encoding;
  const bool utf8 = s.outEncoding == OutEncoding::kUtf8;
  if (!table && !utf8) return std::string(FormatTitle(s.format)) + " is written in UTF-8 only";
  if (s.bom && !table) return "--bom is for CSV and TSV";
  if (s.bom && !utf8) return "--bom is for UTF-8 only";
  return None();
}

std::string CheckFind(S& s) {
  if (!s.find) return None();
  std::optional<std::string> bytes = s.outEncoding == OutEncoding::kCp437
                                         ? std::optional<std::string>(*s.find)
                                         : formats::SearchTextToCp437(*s.find);
  if (!bytes || bytes->empty()) return std::string("--find needs a text") + (bytes ? "" : " in UTF-8");
  for (char c : *bytes) s.needle.push_back(static_cast<char>(FoldByte(static_cast<unsigned char>(c))));
  return None();
}

// The options checked together, and the DataFile.
std::string CheckExportCommandLine(S& s, const std::vector<std::string>& operands) {
  if (std::string e = tools::OneOperandError(operands, "which DataFile?", "one DataFile at a time");
      !e.empty())
    return e;
  s.input = operands[0];
  if (std::string e = CheckFormat(s); !e.empty()) return e;
  if (s.output && s.output->empty()) return "-o needs a file name";
  return CheckFind(s);
}

// The records --find lets through: all without it.
class RecordFilter {
 public:
  explicit RecordFilter(const S& s) : all_(!s.find), search_(s.needle) {}
  bool all() const { return all_; }
  bool Wants(const FieldValues& f) const {
    if (all_) return true;
    for (int k = 1; k <= kFieldCount; ++k)
      if (search_.In(f[k])) return true;
    return false;
  }

 private:
  const bool all_;
  const FoldedSearch search_;
};

// Where the records go: OUT (-o), or standard output, which must not be
// the DataFile read.
class Destination {
 public:
  explicit Destination(std::ostream& out) : out_(out) {}

  // False after saying on `err` why the output may not be written.
  bool Open(const S& s, tools::OpenedFile& input, std::ostream& err) {
    if (s.output) {
      std::string why;
      toFile_ = tools::OutputFile::Open(*input.fs, {*s.output, {input.file->descriptor()}, s.force}, &why);
      if (!toFile_) err << "orbdex-export: " << why << "\n";
      return toFile_ != nullptr;
    }
    if (tools::IsStandardOutput(input.file->descriptor())) {
      err << "orbdex-export: " << tools::kStandardOutputIsInput << "\n";
      return false;
    }
    return true;
  }
  void Write(std::string_view bytes) {
    if (toFile_)
      toFile_->Write(bytes);
    else
      out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // OUT put in place; false after saying on `err` why not.
  bool Commit(std::ostream& err) {
    std::string why;
    if (!toFile_ || toFile_->Commit(&why)) return true;
    err << "orbdex-export: " << why << "\n";
    return false;
  }
  // The run's status: records that never reached standard output are a
  // failed export.
  int Finish(int status, std::ostream& err) {
    return toFile_ ? status : tools::StatusAfterOutput(kExportGrammar.tool, status, out_, err);
  }

 private:
  std::ostream& out_;
  std::unique_ptr<tools::OutputFile> toFile_;
};

// What the output could not hold, said on `err`.
void ReportBlanks(const Writer& writer, std::ostream& err) {
  if (writer.nulBlanks > 0)
    err << "orbdex-export: " << writer.nulBlanks
        << (writer.nulBlanks == 1 ? " NUL byte written as a blank" : " NUL bytes written as blanks")
        << " (as Orbdex shows them)\n";
  if (writer.tabBlanks > 0)
    err << "orbdex-export: " << writer.tabBlanks
        << (writer.tabBlanks == 1 ? " TAB or LF in a value written as a blank"
                                  : " TABs and LFs in values written as blanks")
        << " (a cp437 TSV value cannot hold them)\n";
  if (writer.unmapped > 0)
    err << "orbdex-export: " << writer.unmapped
        << (writer.unmapped == 1 ? " character windows-1252 lacks written as \"?\""
                                 : " characters windows-1252 lacks written as \"?\"")
        << "\n";
}

// Writes the records `filter` lets through to `to`, counting them in
// `matched`; false after saying on `err` why the DataFile could not be
// read.
bool WriteRecords(TextFile& file, const S& s, Destination& to, std::ostream& err, bool bulk,
                  std::int64_t* matched) {
  try {
    RecordReader reader(file);
    if (!reader.isDataFile()) {
      err << "orbdex-export: " << Shown(s.input) << ": " << kNotADataFileText << "\n";
      return false;
    }
    const RecordFilter filter(s);
    Writer writer([&to](std::string_view bytes) { to.Write(bytes); }, s.format, s.outEncoding, s.bom);
    writer.bulk = bulk;
    writer.Start(reader.layout());
    FieldValues record;
    std::string_view line;
    for (RecordReader::Got got; (got = reader.Next(&line, &record)) != RecordReader::Got::None;) {
      if (got == RecordReader::Got::Line) {
        if (filter.all() && writer.FastLine(line)) continue;
        SplitFields(line, &record);
      }
      if (!filter.Wants(record)) continue;
      writer.Record(record);
      ++*matched;
    }
    writer.Finish();
    ReportBlanks(writer, err);
  } catch (const ProgramExit& e) {
    err << "orbdex-export: reading " << Shown(s.input) << " failed: " << tools::Reason(e.code, errno) << "\n";
    return false;
  }
  return true;
}

int RunExport(const S& s, std::ostream& out, std::ostream& err, const tools::ToolHooks& hooks) {
  tools::OpenedFile opened = tools::OpenInput(kExportGrammar.tool, s.input, hooks, err);
  if (!opened.file) return 2;
  Destination to(out);
  if (!to.Open(s, opened, err)) return 2;
  std::int64_t matched = 0;
  if (!WriteRecords(*opened.file, s, to, err, hooks.bulk, &matched)) return to.Finish(2, err);
  if (!to.Commit(err)) return 2;
  // As grep: a search that found nothing says so by its status.
  return to.Finish(s.find && matched == 0 ? 1 : 0, err);
}

}  // namespace

int ExportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return ExportMainWith(args, out, err, {});
}

int ExportMainWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const tools::ToolHooks& hooks) {
  const tools::Command<S> command = tools::ReadCommand(ExportOptions(), args, CheckExportCommandLine);
  if (int status = tools::AnswerCommand(kExportGrammar, ExportOptions(), command, out, err); status >= 0)
    return status;
  return RunExport(*command.options, out, err, hooks);
}

}  // namespace orbdex
