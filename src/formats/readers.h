#pragma once
// What the readers share: the options, the sink, the summary, the
// converter and the charsets of one import.

#include "formats/convert.h"
#include "formats/import.h"
#include "formats/input.h"

namespace orbdex::formats::detail {

// Thrown when the sink asks to stop.
struct SinkStopped {};

struct Context {
  Context(const ReadOptions& o, RecordSink& s) : options(o), sink(s) {}

  void Labels(const Values& labels) {
    if (labelsGiven) return;
    labelsGiven = true;
    sink.Labels(labels);
  }
  void Record(const Values& values) {
    ++summary.records;
    if (!sink.Record(values)) throw SinkStopped{};
  }
  void RecordLine(std::string_view line) {
    ++summary.records;
    if (!sink.RecordLine(line)) throw SinkStopped{};
  }
  // Counts something with data left out, under a name of bounded length;
  // past a few dozen names the rest are counted together.
  void Drop(std::string_view what, long long n = 1);
  // Counts what a DataFile has no place for, the same way.
  void NoPlace(std::string_view what, long long n = 1);
  // An e-mail address, phone number or web address left out whole from
  // the record about to be handed on; `where` says where the input has it.
  void LeftOut(std::string_view item, const Piece& value, std::string_view where);

  const ReadOptions& options;
  RecordSink& sink;
  Summary summary;
  Converter converter;
  Charsets charsets;
  bool labelsGiven = false;
  // The charset the bytes are in; UTF-8 too when the input was turned into
  // UTF-8 from `transcodedFrom` (UTF-16, UTF-32, or --encoding's charset).
  Charset charset;
  std::string transcodedFrom;
  std::string invalidMessage =
      "invalid UTF-8 (for a file in another code page, give --encoding windows-1252, cp437 or its name)";
};

void ReadTable(Input& in, Context& cx);  // CSV and TSV
void ReadJson(Input& in, Context& cx);
void ReadVCards(Input& in, Context& cx);
void ReadLdif(Input& in, Context& cx);

}  // namespace orbdex::formats::detail
