// CSV as spreadsheet and mail programs write it (RFC 4180 and their
// habits), and TSV as orbdex-export writes it.

#include <gtest/gtest.h>

#include <random>

#include "support.h"

namespace orbdex::formats {
namespace {

using testing::Options;
using testing::ReadText;
using testing::Rec;

struct CsvCase {
  const char* name;
  std::string input;
  std::vector<Values> records;
};

void PrintTo(const CsvCase& c, std::ostream* os) {
  *os << c.name;
}

class Csv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(Csv, ReadsTheRecords) {
  const CsvCase& c = GetParam();
  testing::Read r = ReadText(c.input, Options(Format::kCsv));
  ASSERT_TRUE(r.result.ok()) << "line " << r.result.errorLine.value_or(0) << ": " << r.result.error;
  EXPECT_EQ(r.records, c.records);
  EXPECT_EQ(r.result.summary.records, static_cast<long long>(c.records.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Csv,
    ::testing::Values(
        CsvCase{"Plain",
                "Name,Phone\r\nAda,555-0100\r\nBob,555-0101\r\n",
                {Rec({"Ada", "555-0100"}), Rec({"Bob", "555-0101"})}},
        CsvCase{"QuotedCommaAndDoubledQuotes",
                "Name,Note\r\n\"Smith, John\",\"said \"\"hi\"\"\"\r\n",
                {Rec({"Smith, John", "said \"hi\""})}},
        // A line break inside quotes is one blank in the value.
        CsvCase{"LineBreakInQuotes",
                "Name,Address\r\nAda,\"12 High St\r\nLondon\"\r\nBob,\"a\nb\"\r\n",
                {Rec({"Ada", "12 High St London"}), Rec({"Bob", "a b"})}},
        CsvCase{"LfOnlyAndNoLastLineEnd", "Name,Phone\nAda,1\nBob,2", {Rec({"Ada", "1"}), Rec({"Bob", "2"})}},
        CsvCase{"CrOnly", "Name,Phone\rAda,1\rBob,2\r", {Rec({"Ada", "1"}), Rec({"Bob", "2"})}},
        CsvCase{"EmptyLinesAreNoRecords", "Name\n\nAda\n\r\n\nBob\n\n", {Rec({"Ada"}), Rec({"Bob"})}},
        CsvCase{"EmptyQuotedValue", "A,B\n\"\",x\n", {Rec({"", "x"})}},
        // Spreadsheets keep text after a closing quote, and a quote inside
        // an unquoted value.
        CsvCase{"TextAfterClosingQuote", "A\n\"abc\"def\n5\" disk\n", {Rec({"abcdef"}), Rec({"5\" disk"})}},
        CsvCase{"ByteOrderMark", "\xEF\xBB\xBFName,City\r\nAda,K\xC3\xB6ln\r\n", {Rec({"Ada", "K\x94ln"})}},
        // German and French spreadsheet programs write semicolons.
        CsvCase{"SemicolonDelimiter",
                "Name;Ort;Betrag\r\nM\xC3\xBCller;K\xC3\xB6ln;\"1,50\"\r\n",
                {Rec({"M\x81ller", "K\x94ln", "1,50"})}},
        CsvCase{"TabDelimiter", "Name\tPhone\nAda\t1,2\n", {Rec({"Ada", "1,2"})}},
        // Commas inside quotes do not count for the guess.
        CsvCase{"QuotedCommasNotCounted", "\"a,b,c\";d;e\nx;y;z\n", {Rec({"x", "y", "z"})}},
        CsvCase{"TieIsComma", "a,b;c\nx,y;z\n", {Rec({"x", "y;z"})}},
        CsvCase{"ShortRowsAreFilledWithEmptyValues", "A,B,C\nx\n", {Rec({"x"})}}),
    [](const ::testing::TestParamInfo<CsvCase>& i) { return i.param.name; });

TEST(CsvHeader, GivesTheLabels) {
  ReadOptions o = Options(Format::kCsv);
  o.contacts = false;  // by position, though its header names a contact list's columns
  testing::Read r = ReadText("\xEF\xBB\xBFName,E-mail,Phone number\r\nAda,a@x,1\r\n", o);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.labels[0], "Name:");  // the byte-order mark is not part of it
  EXPECT_EQ(r.labels[1], "E-mail:");
  EXPECT_EQ(r.labels[2], "Phone number:");
  EXPECT_EQ(r.labels[3], "Field 4:");
  EXPECT_EQ(r.labels[9], "Field10:");
}

TEST(CsvHeader, NoHeaderReadsTheFirstRowAsARecord) {
  ReadOptions o = Options(Format::kCsv);
  o.header = false;
  testing::Read r = ReadText("Name,Phone\nAda,1\n", o);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.labels[0], "Field 1:");
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"Name", "Phone"}), Rec({"Ada", "1"})}));
}

TEST(CsvHeader, LabelsComeOnceEvenWithoutRecords) {
  for (const char* input : {"", "Name,Phone\n", "\n\n"}) {
    SCOPED_TRACE(input);
    std::istringstream in(input);
    StreamSource source(in);
    testing::Collected sink;
    ImportResult r = ReadRecords(source, Options(Format::kCsv), sink);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(sink.labelCalls, 1);
    EXPECT_TRUE(sink.records.empty());
  }
}

TEST(CsvDelimiter, GivenOneWins) {
  ReadOptions o = Options(Format::kCsv);
  o.delimiter = '|';
  testing::Read r = ReadText("A|B\nx,1|y;2\n", o);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"x,1", "y;2"})}));
}

TEST(CsvColumns, PastTheTenthAreDroppedAndCounted) {
  ReadOptions o = Options(Format::kCsv);
  o.header = false;
  testing::Read r = ReadText("1,2,3,4,5,6,7,8,9,10,11,12\n1,2,3,4,5,6,7,8,9,10,,,,\n", o);
  ASSERT_TRUE(r.result.ok());
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0][9], "10");
  // Empty trailing columns, as spreadsheets write them, lose nothing.
  EXPECT_EQ(r.result.summary.DroppedTotal(), 2);
  EXPECT_EQ(r.result.summary.dropped.at("columns past the tenth"), 2);
  EXPECT_EQ(ExitStatus(r.result.summary, true), 1);
  EXPECT_EQ(ExitStatus(r.result.summary, false), 0);
}

TEST(CsvErrors, NameTheLine) {
  struct {
    std::string input;
    long long line;
    const char* says;
  } cases[] = {
      {"A,B\nx,\"open\nstill open\n", 2, "no closing quote"},
      {"A,B\nx,y\nK\xF6ln,z\n", 3, "invalid UTF-8"},
      {"A\n\"a\r\nb\",\"\xC3\"\n", 3, "invalid UTF-8"},  // a sequence cut by the quote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::Read r = ReadText(c.input, Options(Format::kCsv));
    ASSERT_TRUE(r.result.errorLine);
    EXPECT_EQ(*r.result.errorLine, c.line);
    EXPECT_NE(r.result.error.find(c.says), std::string::npos) << r.result.error;
  }
}

TEST(CsvCp437, TakesTheBytesAsTheyAre) {
  ReadOptions o = Options(Format::kCsv, Encoding::kCp437);
  o.header = false;
  // é ô as code page 437 bytes; byte 254 and a TAB inside quotes become blanks.
  testing::Read r = ReadText(
      "Caf\x82,H\x93tel,\"a\xFE"
      "b\tc\"\n",
      o);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"Caf\x82", "H\x93tel", "a b c"})}));
  EXPECT_EQ(r.result.summary.replaced, 2);
  EXPECT_EQ(r.result.summary.transliterated, 0);
  // A UTF-8 byte-order mark is not skipped in code page 437 (it is text).
  r = ReadText("\xEF\xBB\xBFx\n", o);
  EXPECT_EQ(r.records[0][0], "\xEF\xBB\xBFx");
}

// What a spreadsheet program on Windows saves as "CSV": Windows-1252, the
// list separator of the region (a semicolon in much of Europe), CR LF.
TEST(CsvWindows1252, ReadsTheLettersAsTheyAre) {
  ReadOptions o = Options(Format::kCsv, Encoding::kWindows1252);
  testing::Read r = testing::ExpectBulkAsBytewise(
      "Name;Ort;Preis\r\nM\xFCller;K\xF6ln;\x80 5\r\nJos\xE9;\x93Z\xFCrich\x94;\xA3 3\r\n", o);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels[1], "Ort:");
  // ü ö é £ have code page 437 bytes; the euro sign becomes "?", curly quotes straight ones.
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"M\x81ller", "K\x94ln", "? 5"}),
                                            Rec({"Jos\x82", "\"Z\x81rich\"", "\x9C 3"})}));
  EXPECT_EQ(r.result.summary.transliterated, 2);
  EXPECT_EQ(r.result.summary.replaced, 1);
  // Read as UTF-8, the same bytes are an error that says what to give.
  r = ReadText("Name\r\nM\xFCller\r\n", Options(Format::kCsv));
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 2);
  EXPECT_NE(r.result.error.find("--encoding windows-1252"), std::string::npos) << r.result.error;
}

// TSV as orbdex-export writes it: LF, ten values, UTF-8 of code page 437.
TEST(Tsv, ReadsWhatTheExportWrites) {
  std::string line1 = "Ada Lovelace\t555-0100\t\t\t\t\t\t\t\tFirst programmer\n";
  std::string line2 = "\xC3\x89mile\t\xE2\x99\xAA\t\t\t\t\t\t\t\t\n";  // Émile, ♪ (byte 13)
  std::string line3 = "\t\t\t\t\t\t\t\t\t\n";                          // an empty record
  testing::Read r = ReadText(line1 + line2 + line3, Options(Format::kTsv));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels[0], "Field 1:");
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0], Rec({"Ada Lovelace", "555-0100", "", "", "", "", "", "", "", "First programmer"}));
  EXPECT_EQ(r.records[1], Rec({"\x90mile", " "}));
  EXPECT_EQ(r.records[2], Values{});
  EXPECT_EQ(r.result.summary.replaced, 1);
}

TEST(Tsv, QuotesAreTextAndHeaderIsOptional) {
  ReadOptions o = Options(Format::kTsv);
  o.header = true;
  testing::Read r = ReadText("Name\tNote\r\n\"Ada\"\tsays \"hi\"\r\n", o);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.labels[1], "Note:");
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"\"Ada\"", "says \"hi\""})}));
}

TEST(Tsv, ElevenValuesDropOne) {
  testing::Read r = ReadText("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\n", Options(Format::kTsv));
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0][9], "10");
  EXPECT_EQ(r.result.summary.DroppedTotal(), 1);
}

TEST(Summary, SaysWhatWasChanged) {
  ReadOptions o = Options(Format::kCsv);
  o.header = false;
  testing::Read r = ReadText(std::string(41, 'x') + ",\xE2\x80\x94,\xE2\x82\xAC,4,5,6,7,8,9,10,11\nok\n", o);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(SummaryText(r.result.summary),
            "2 records written\n"
            "  1 value cut at 40 characters\n"
            "  1 character transliterated\n"
            "  1 character replaced\n"
            "  1 dropped (columns past the tenth: 1)\n");
  EXPECT_EQ(SummaryText(Summary{}, false), "0 records read, none written\n");
  EXPECT_EQ(ExitStatus(r.result.summary, true), 1);
}

// Most lines are taken whole, and runs of ASCII inside the others at once;
// they must read exactly as byte by byte. Random
// files of plain lines among every kind that is not plain, long enough that
// lines stand across the read buffer's edge.
TEST(BulkReading, ReadsAsByteByByte) {
  const std::vector<std::string> pieces = {
      "",
      "Ada",
      "555-0100",
      std::string(40, 'x'),
      std::string(41, 'y'),
      "\"Smith, John\"",
      "\"said \"\"hi\"\"\"",
      "\"two\r\nlines\"",
      "5\" disk",
      "K\xC3\xB6ln",
      "e\xCC\x81",             // e and a combining acute
      "Cafe\xCC\x81 au lait",  // the same after a run of ASCII
      std::string(39, 'a') + "e\xCC\x81",
      std::string(39, 'a') + "\xC3\xA9" + "bc",
      "\"M\xC3\xBCller, Hans\"",
      "\xE2\x80\x94 dash",  // no code page 437 byte
      "a\x01b",             // a control byte
      "del\x7F",
      "bare\rcr",
      "semi;colon",
      "tab\there",
  };
  const std::vector<std::string> ends = {"\n", "\r\n", "\n", "\r\n", "\r", ""};
  std::mt19937 random(20261223);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const char delimiter = ",;\t"[round % 3];
    while (text.size() < 300 * 1024) {
      if (pick(20) == 0) {  // an empty line
        text += ends[pick(4)];
        continue;
      }
      const std::size_t values = 1 + pick(12);
      const bool plain = pick(3) != 0;
      for (std::size_t k = 0; k < values; ++k) {
        if (k > 0) text += delimiter;
        text += plain ? pieces[1 + pick(3)] : pieces[pick(pieces.size())];
        if (round % 8 == 7 && pick(500) == 0) text += "\"open";  // quoted to the next quote
        if (pick(300) == 0) text += std::string(3000, 'z');
      }
      text += ends[pick(4)];
    }
    if (round % 5 == 4) text += "K\xF6ln\n";  // invalid UTF-8 at the end: an error with its line
    text += ends[pick(ends.size())];
    for (int way = 0; way < 5; ++way) {
      ReadOptions o =
          Options(way < 3 ? Format::kCsv : Format::kTsv, way == 2 ? Encoding::kCp437 : Encoding::kUtf8);
      if (way == 1 || way == 4) o.header = way == 4;
      SCOPED_TRACE(::testing::Message() << "round " << round << ", way " << way);
      testing::Read bulk = testing::ExpectBulkAsBytewise(text, o);
      if (!bulk.result.errorLine && round % 8 != 7) {
        EXPECT_GT(bulk.result.summary.records, 1000);
      }
    }
  }
}

TEST(Sink, StopsTheReading) {
  struct StopAfterOne : testing::Collected {
    bool Record(const Values& v) override {
      Collected::Record(v);
      return false;
    }
  } sink;
  std::istringstream in("a\nb\nc\n");
  StreamSource source(in);
  ReadOptions o = Options(Format::kTsv);
  ImportResult r = ReadRecords(source, o, sink);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(sink.records.size(), 1u);
}

}  // namespace
}  // namespace orbdex::formats
