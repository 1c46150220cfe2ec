#pragma once
// orbdex-import's reading side: CSV, TSV, JSON, vCard and LDIF files read as
// Orbdex records (ten values of at most 40 code page 437 bytes) and handed
// one at a time to a sink. Nothing but the record being read and the labels
// is kept, so a file of any size, with lines of any length, reads in a small
// fixed amount of memory.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/source.h"

namespace orbdex::formats {

inline constexpr int kFields = 10;
inline constexpr std::size_t kValueMax = 40;  // bytes of a value
inline constexpr std::size_t kLabelMax = 15;  // bytes of a label, its colon included

// The byte that stands between values in a DataFile line; no value holds it.
inline constexpr char kSeparatorByte = '\xFE';

// Index 0 is field 1. Code page 437 bytes.
using Values = std::array<std::string, kFields>;

enum class Format { kCsv, kTsv, kJson, kVCard, kLdif };
// Windows-1252 is what spreadsheet programs on Windows write as "CSV"; its
// names latin1 and iso-8859-1 are taken for it too, as browsers take them.
// kOther: any character set the C library's iconv knows, by `charset`.
enum class Encoding { kUtf8, kCp437, kWindows1252, kOther };

struct ReadOptions {
  Format format = Format::kCsv;
  // JSON is always read as UTF-8; in a vCard a CHARSET parameter wins. A
  // byte-order mark of UTF-16 or UTF-32, or a first 4 KB that is UTF-16 by
  // its NUL bytes, wins over both.
  Encoding encoding = Encoding::kUtf8;
  std::string charset;  // the iconv name, for Encoding::kOther
  // Whether the first row holds the labels (CSV and TSV only); unset: yes
  // for CSV, no for TSV.
  std::optional<bool> header;
  // CSV: unset means the most frequent of comma, semicolon and TAB outside
  // quotes in the first line. TSV: TAB unless set.
  std::optional<char> delimiter;
  // CSV and TSV: lines of plain values, and runs of printable ASCII inside
  // a value, taken at once; JSON: such runs inside strings. False reads
  // every byte one at a time, which must give the same (the tests hold the
  // two ways to each other).
  bool bulk = true;
  // CSV with a header row: read as a contact list (on the contact table,
  // by the address-book column names of its header) or by position; unset
  // decides by the header.
  std::optional<bool> contacts;
  // CSV and TSV with a header row: up to ten columns by their header names
  // (case-blind, trimmed), in this order, labelled by these names.
  std::vector<std::string> columns;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Called once, before the first record (also when there is none).
  virtual void Labels(const Values& labels) = 0;
  // One record. Returning false stops the reading (say, the output failed).
  virtual bool Record(const Values& values) = 0;
  // One record as the line a DataFile holds it on, without the line end:
  // ten values, each at most 40 bytes of printable ASCII, kSeparatorByte
  // between them. The readers hand over the lines that need nothing
  // converted this way; unless a sink can do better, they are split here
  // and handed to Record.
  virtual bool RecordLine(std::string_view line);
};

// What the conversion changed or left out, and what the input held that a
// DataFile has no place for. With --strict, a change or anything left out
// makes the import fail; what has no place does not.
struct Summary {
  long long records = 0;
  long long valuesCut = 0;        // values longer than 40 bytes, cut
  long long transliterated = 0;   // characters written in Latin letters or their closest ASCII
  long long replaced = 0;         // characters written as "?" or a blank
  long long invalid = 0;          // byte sequences no character of their charset, written as "?"
  long long labelsShortened = 0;  // labels cut to 14 characters and a colon
  // Values, columns or properties with data left out, by what they were:
  // "columns past the tenth", "keys not in the first object", "nested
  // arrays and objects", a vCard property name ("ADR"), a column's header.
  std::map<std::string, long long> dropped;
  // What a DataFile holds no place for by nature (PHOTO, UID, REV, X-
  // properties, LDIF objectclass, group entries): listed, no loss.
  std::map<std::string, long long> noPlace;
  // E-mail addresses, phone numbers and web addresses too long to keep
  // whole, so left out; `leftOutNotes` names the first few ("record 3 (line
  // 7): E-mail 2 ...").
  long long itemsLeftOut = 0;
  std::vector<std::string> leftOutNotes;
  // How a CSV was read when it was not by position ("a contact list
  // (Google Contacts)", "the columns Name, Phone").
  std::string reading;

  long long DroppedTotal() const;
  bool Lossless() const;
};

struct ImportResult {
  Summary summary;
  // Set when the input is malformed: the line (1-based) and what is wrong.
  // Records handed to the sink before that are not to be kept.
  std::optional<long long> errorLine;
  std::string error;
  bool stopped = false;  // the sink returned false

  bool ok() const { return !errorLine && !stopped; }
};

// Reads every record of `in` and hands it to `sink`. Never throws for a
// malformed input (see errorLine); exceptions from the source or the sink
// pass through.
ImportResult ReadRecords(ByteSource& in, const ReadOptions& options, RecordSink& sink);

// Whether the C library's iconv can read text in the charset `name`.
bool CharsetKnown(const std::string& name);

// The lines for standard error, each ending in LF. `written` false: the
// records were read but not kept (--strict found a loss).
std::string SummaryText(const Summary& summary, bool written = true);

// 0, or 1 when `strict` and anything was cut, transliterated, replaced or
// left out (not for what has no place in a DataFile). (A malformed input or
// bad command line is 2, decided earlier.)
int ExitStatus(const Summary& summary, bool strict);

// The labels of records read from vCards, LDIF and contact lists (the
// contact table), field 1 to 10.
const Values& VCardLabels();

// The label a field gets when the input gives none: "Field 1:" .. "Field10:".
std::string DefaultLabel(int field);

}  // namespace orbdex::formats
