#pragma once
// Reading a text through orbdex_formats in tests: the labels, the records
// and the result, with bytes shown as code page 437 escapes on failure.

#include <gtest/gtest.h>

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

// Reads `text` in bulk and byte by byte, expects the two to agree in
// everything, and returns the first.
inline Read ExpectBulkAsBytewise(const std::string& text, ReadOptions o) {
  o.bulk = true;
  Read bulk = ReadText(text, o);
  o.bulk = false;
  Read bytewise = ReadText(text, o);
  EXPECT_EQ(bulk.result.errorLine, bytewise.result.errorLine);
  EXPECT_EQ(bulk.result.error, bytewise.result.error);
  EXPECT_EQ(bulk.labels, bytewise.labels);
  EXPECT_EQ(SummaryText(bulk.result.summary), SummaryText(bytewise.result.summary));
  EXPECT_EQ(bulk.records.size(), bytewise.records.size());
  for (std::size_t i = 0; i < bulk.records.size() && i < bytewise.records.size(); ++i)
    if (bulk.records[i] != bytewise.records[i]) {
      ADD_FAILURE() << "record " << i << " differs";
      break;
    }
  return bulk;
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
