#pragma once
// What the four readers share: the options, the sink, the summary and the
// converter of one import.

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
  // Counts something left out, under a name of bounded length; past a few
  // dozen names the rest are counted together.
  void Drop(std::string_view what, long long n = 1);

  const ReadOptions& options;
  RecordSink& sink;
  Summary summary;
  Converter converter;
  bool labelsGiven = false;
};

inline constexpr const char* kInvalidUtf8 =
    "invalid UTF-8 (for a file in another code page, give --encoding windows-1252 or cp437)";

// The charset an input is read in, unless a vCard's CHARSET says otherwise.
inline Charset CharsetOf(Encoding e) {
  return e == Encoding::kCp437         ? Charset::kCp437
         : e == Encoding::kWindows1252 ? Charset::kCp1252
                                       : Charset::kUtf8;
}

void ReadTable(Input& in, Context& cx);  // CSV and TSV
void ReadJson(Input& in, Context& cx);
void ReadVCards(Input& in, Context& cx);

}  // namespace orbdex::formats::detail
