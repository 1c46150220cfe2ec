#pragma once
// orbdex-import's reading side: CSV, TSV, JSON and vCard files read as
// Orbdex records (ten values of at most 40 code page 437 bytes) and handed
// one at a time to a sink. Nothing but the record being read and the labels
// is kept, so a file of any size, with lines of any length, reads in a small
// fixed amount of memory.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "formats/source.h"

namespace orbdex::formats {

inline constexpr int kFields = 10;
inline constexpr std::size_t kValueMax = 40;  // bytes of a value
inline constexpr std::size_t kLabelMax = 15;  // bytes of a label, its colon included

// The byte that stands between values in a DataFile line; no value holds it.
inline constexpr char kSeparatorByte = '\xFE';

// Index 0 is field 1. Code page 437 bytes.
using Values = std::array<std::string, kFields>;

enum class Format { kCsv, kTsv, kJson, kVCard };
// Windows-1252 is what spreadsheet programs on Windows write as "CSV"; its
// name latin1 is taken for it too, as browsers take it.
enum class Encoding { kUtf8, kCp437, kWindows1252 };

struct ReadOptions {
  Format format = Format::kCsv;
  // JSON is always read as UTF-8; in a vCard a CHARSET parameter wins.
  Encoding encoding = Encoding::kUtf8;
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

// What the conversion changed or left out. With --strict, anything but
// `records` makes the import fail.
struct Summary {
  long long records = 0;
  long long valuesCut = 0;        // values longer than 40 bytes, cut
  long long transliterated = 0;   // characters written as their closest ASCII
  long long replaced = 0;         // characters written as "?" or a blank
  long long labelsShortened = 0;  // labels cut to 14 characters and a colon
  // Values, columns or properties left out, by what they were: "columns past
  // the tenth", "keys not in the first object", "nested arrays and objects",
  // or a vCard property name ("PHOTO").
  std::map<std::string, long long> dropped;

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

// The lines for standard error, each ending in LF. `written` false: the
// records were read but not kept (--strict found a loss).
std::string SummaryText(const Summary& summary, bool written = true);

// 0, or 1 when `strict` and anything was cut, transliterated, replaced or
// dropped. (A malformed input or bad command line is 2, decided earlier.)
int ExitStatus(const Summary& summary, bool strict);

// The labels of records read from vCards, field 1 to 10.
const Values& VCardLabels();

// The label a field gets when the input gives none: "Field 1:" .. "Field10:".
std::string DefaultLabel(int field);

}  // namespace orbdex::formats
