/*
 * Feeds raw bytes to ReadRecords under various formats and encodings, and aborts the process when
 * a result breaks a rule. Each entry point fills a ReadOptions and passes it on, mostly through
 * RunBothWays, which reads the input twice and compares the two Outcomes. Run does a single
 * reading: a CheckingSink tests labels and values as they arrive, then the summary and the error
 * are tested against each other and against what the sink saw.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/import.h"
#include "formats/vcard.h"

namespace orbdex::formats::fuzz {
namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

// These bytes have a meaning in a DataFile: 13 ends a line, 26 ends the file and 254 separates
// fields. The loop variable must be unsigned: where char is signed, byte 254 would read as -2 and
// slip through.
bool Storable(const std::string& s) {
  for (unsigned char b : s)
    if (b == 13 || b == 26 || b == 254) return false;
  return true;
}

class CheckingSink : public RecordSink {
 public:
  void Labels(const Values& labels) override {
    Require(!labels_ && records_ == 0, "labels once, before the records");
    labels_ = true;
    for (const std::string& l : labels) {
      Require(!l.empty() && l.size() <= kLabelMax && l.back() == ':',
              "a label of 1 to 15 bytes ending in ':'");
      Require(Storable(l), "a label a DataFile can hold");
      (all_ += l) += '\xFE';
    }
  }
  bool Record(const Values& values) override {
    Require(labels_, "labels before the first record");
    ++records_;
    for (const std::string& v : values) {
      Require(v.size() <= kValueMax, "a value of at most 40 bytes");
      Require(Storable(v), "a value a DataFile can hold");
    }
    // The vCard writer takes any record.
    std::string card;
    AppendVCard(values, &card);
    Require(card.size() > 0, "a card");
    // Storable has already ruled out 0xFE inside a value, so the separator keeps boundaries apart:
    // "ab", "c" and "a", "bc" leave different text in all_.
    for (const std::string& v : values) (all_ += v) += '\xFE';
    return true;
  }
  long long records_ = 0;
  bool labels_ = false;
  std::string all_;  // every label and value, in order
};

// What one reading gave, to hold two ways of reading to each other.
struct Outcome {
  ImportResult result;
  std::string values;
  bool operator==(const Outcome& o) const {
    const Summary &a = result.summary, &b = o.result.summary;
    return values == o.values && result.errorLine == o.result.errorLine && result.error == o.result.error &&
           a.records == b.records && a.valuesCut == b.valuesCut && a.transliterated == b.transliterated &&
           a.replaced == b.replaced && a.labelsShortened == b.labelsShortened && a.dropped == b.dropped &&
           a.invalid == b.invalid && a.noPlace == b.noPlace && a.itemsLeftOut == b.itemsLeftOut &&
           a.leftOutNotes == b.leftOutNotes && a.reading == b.reading;
  }
};

// Input that can't be read breaks no invariant: its error is checked for a line and a text, then
// returned in the Outcome to be compared.
Outcome Run(const std::uint8_t* data, std::size_t size, const ReadOptions& options) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  StreamSource source(in);
  CheckingSink sink;
  ImportResult r = ReadRecords(source, options, sink);
  Require(r.summary.records == sink.records_, "the summary counts the records handed on");
  Require(!r.errorLine || *r.errorLine >= 1, "an error names a line");
  Require(!r.errorLine || !r.error.empty(), "an error says what is wrong");
  Require(r.errorLine || sink.labels_, "labels even for an input without records");
  Require(r.summary.Lossless() == (ExitStatus(r.summary, true) == 0), "--strict fails exactly on a loss");
  // Works as a pair with the next check: three items left out need one to three notes, and none
  // left out allows no note.
  Require(r.summary.leftOutNotes.size() <= static_cast<std::size_t>(r.summary.itemsLeftOut),
          "an item named is an item left out");
  Require(r.summary.itemsLeftOut == 0 || !r.summary.leftOutNotes.empty(), "an item left out is named");
  Require(!SummaryText(r.summary).empty(), "a summary");
  return {r, sink.all_};
}

// Reading in bulk gives what reading byte by byte gives.
void RunBothWays(const std::uint8_t* data, std::size_t size, ReadOptions options) {
  // options is a copy, so switching bulk off below doesn't reach the caller, who reuses its own
  // for the next pair.
  Outcome whole = Run(data, size, options);
  options.bulk = false;
  Require(whole == Run(data, size, options), "bulk reading as byte by byte");
}

}  // namespace

void CsvReader(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  o.format = Format::kCsv;
  RunBothWays(data, size, o);
  // Settings add up from here: header stays false for the three remaining pairs, CSV in CP437,
  // then TSV in UTF-8 and in Windows-1252.
  o.header = false;
  o.encoding = Encoding::kCp437;
  RunBothWays(data, size, o);
  o.format = Format::kTsv;
  o.encoding = Encoding::kUtf8;
  RunBothWays(data, size, o);
  o.encoding = Encoding::kWindows1252;
  RunBothWays(data, size, o);
}

void JsonReader(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  o.format = Format::kJson;
  RunBothWays(data, size, o);
}

void VCardReader(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  o.format = Format::kVCard;
  RunBothWays(data, size, o);
  o.encoding = Encoding::kCp437;
  RunBothWays(data, size, o);
}

void LdifReader(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  o.format = Format::kLdif;
  // One reading only, so the checks in Run apply but bulk and byte by byte aren't compared.
  Run(data, size, o);
}

void CharsetReader(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  o.format = Format::kVCard;
  o.encoding = Encoding::kOther;
  for (const char* charset : {"SHIFT_JIS", "GB18030", "UTF-16"}) {
    o.charset = charset;
    RunBothWays(data, size, o);
  }
  o.format = Format::kCsv;
  for (const char* charset : {"KOI8-R", "BIG5", "UTF-16LE"}) {
    o.charset = charset;
    RunBothWays(data, size, o);
  }
  // As given: UTF-16 and UTF-32 are found by the first bytes; a contact
  // list by its header.
  o.encoding = Encoding::kUtf8;
  RunBothWays(data, size, o);
  o.contacts = true;
  RunBothWays(data, size, o);
  // Cleared so that the columns are tried without it; the format is still CSV.
  o.contacts.reset();
  o.columns = {"Name", "E-mail"};
  RunBothWays(data, size, o);
}

}  // namespace orbdex::formats::fuzz
