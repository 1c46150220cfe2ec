#pragma once
// Reading a text through orbdex_formats in tests: the labels, the records
// and the result, with bytes shown as code page 437 escapes on failure.

#include <sstream>
#include <string>
#include <vector>

#include "formats/import.h"

namespace orbdex::formats::testing {

struct Collected : RecordSink {
  void Labels(const Values& l) override {
    labels = l;
    ++labelCalls;
  }
  bool Record(const Values& v) override {
    records.push_back(v);
    return true;
  }
  Values labels;
  int labelCalls = 0;
  std::vector<Values> records;
};

struct Read {
  ImportResult result;
  Values labels;
  std::vector<Values> records;
};

inline Read ReadText(const std::string& text, const ReadOptions& options) {
  std::istringstream in(text);
  StreamSource source(in);
  Collected sink;
  Read r;
  r.result = ReadRecords(source, options, sink);
  r.labels = sink.labels;
  r.records = sink.records;
  return r;
}

inline ReadOptions Options(Format f, Encoding e = Encoding::kUtf8) {
  ReadOptions o;
  o.format = f;
  o.encoding = e;
  return o;
}

// A record with the first values given and the rest empty.
inline Values Rec(std::initializer_list<std::string> first) {
  Values v;
  int k = 0;
  for (const std::string& s : first) v[k++] = s;
  return v;
}

}  // namespace orbdex::formats::testing
