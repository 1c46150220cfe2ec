// UTF-8 to code page 437: the table of conversions, the 40-byte cut and
// which conversions it counts, and the labels.

#include "formats/convert.h"

#include <gtest/gtest.h>

#include "formats/text.h"
#include "support.h"

namespace orbdex::formats {
namespace {

using testing::Options;
using testing::ReadText;
using testing::Rec;

struct Case {
  const char* name;
  const char* utf8;
  const char* cp437;
  long long transliterated;
  long long replaced;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, GivesTheBytesAndCounts) {
  const Case& c = GetParam();
  std::optional<Converted> out = ConvertUtf8(c.utf8);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->bytes, std::string(c.cp437));
  EXPECT_EQ(out->transliterated, c.transliterated);
  EXPECT_EQ(out->replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        // Characters code page 437 has are their bytes, nothing counted.
        Case{"Ascii", "Plain text 123", "Plain text 123", 0, 0}, Case{"EAcute", "\xC3\xA9", "\x82", 0, 0},
        Case{"Umlauts", "M\xC3\xBCller K\xC3\xB6ln", "M\x81ller K\x94ln", 0, 0},
        Case{"Greek", "\xCE\xA9\xCF\x80", "\xEA\xE3", 0, 0},  // Ω π
        Case{"Smiley", "\xE2\x98\xBA", "\x01", 0, 0},         // ☺ is byte 1
        Case{"NoBreakSpace",
             "a\xC2\xA0"
             "b",
             "a\xFF"
             "b",
             0, 0},
        // A letter and a combining mark that compose to a code page 437 letter.
        Case{"DecomposedEAcute", "e\xCC\x81", "\x82", 0, 0},
        // The closest ASCII.
        // A word with a letter code page 437 lacks is transliterated whole.
        Case{"LStroke",
             "\xC5\x82\xC3\xB3"
             "d\xC5\xBA",
             "lodz", 3, 0},  // łódź
        Case{"CurlyQuotes", "\xE2\x80\x9Cquoted\xE2\x80\x9D", "\"quoted\"", 2, 0},
        Case{"SingleQuote", "it\xE2\x80\x99s", "it's", 1, 0},
        Case{"EmDash",
             "a\xE2\x80\x94"
             "b",
             "a-b", 1, 0},
        Case{"EnDash",
             "1\xE2\x80\x93"
             "2",
             "1-2", 1, 0},
        Case{"SharpS",
             "Stra\xC3\x9F"
             "e",
             "Stra\xE1"
             "e",
             0, 0},  // ß is 0xE1 in code page 437
        Case{"Ae",
             "\xC3\x86"
             "bleskiver",
             "\x92"
             "bleskiver",
             0, 0},  // Æ is 0x92
        Case{"Oe", "\xC5\x92uvre", "OEuvre", 1, 0},
        Case{"Cyrillic", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "Moskva", 6, 0},
        Case{"DotBelow", "\xE1\xBA\xB9", "e", 1, 0},          // ẹ: the mark dropped
        Case{"LoneCombiningMark", "a \xCC\x81", "a ", 1, 0},  // dropped, no "?"
        Case{"ZeroWidthJoiner",
             "a\xE2\x80\x8D"
             "b",
             "ab", 1, 0},
        Case{"Ellipsis", "wait\xE2\x80\xA6", "wait...", 1, 0},
        // No ASCII either: "?".
        Case{"Euro", "5 \xE2\x82\xAC", "5 ?", 0, 1}, Case{"Emoji", "\xF0\x9F\x98\x80", "?", 0, 1},
        Case{"PrivateUse", "\xEE\x80\x80", "?", 0, 1},
        // What a DataFile line cannot hold becomes a blank.
        Case{"Note", "\xE2\x99\xAA", " ", 0, 1},    // ♪, byte 13
        Case{"Arrow", "\xE2\x86\x92", " ", 0, 1},   // →, byte 26
        Case{"Square", "\xE2\x96\xA0", " ", 0, 1},  // ■, byte 254
        Case{"Tab", "a\tb", "a b", 0, 1}, Case{"CrLfIsOneBlank", "a\r\nb", "a b", 0, 1},
        Case{"LoneLf", "a\nb", "a b", 0, 1},
        Case{"C1Control",
             "a\xC2\x85"
             "b",
             "a b", 0, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(Conversion, NulIsABlank) {
  std::optional<Converted> out = ConvertUtf8(std::string_view("a\0b", 3));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->bytes, "a b");
  EXPECT_EQ(out->replaced, 1);
}

TEST(Conversion, RefusesInvalidUtf8) {
  for (const char* bad : {"\xC3",
                          "a\xC3"
                          "b",
                          "\x80", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ConvertUtf8(bad));
  }
}

TEST(Conversion, SearchTextMatchesStoredBytes) {
  EXPECT_EQ(SearchTextToCp437("M\xC3\xBCller"), std::optional<std::string>("M\x81ller"));
  EXPECT_EQ(SearchTextToCp437("\xC5\x81"
                              "ukasz"),
            std::optional<std::string>("Lukasz"));
  // Longer than a value: a search text is not cut.
  EXPECT_EQ(SearchTextToCp437(std::string(60, 'x'))->size(), 60u);
  EXPECT_FALSE(SearchTextToCp437("\xC3"));
}

// The cut: the first 40 bytes after conversion, and only the conversions
// that stay in them are counted.
TEST(Cut, KeepsFortyBytesAfterConversion) {
  ReadOptions o = Options(Format::kCsv);
  o.header = false;
  std::string a39(39, 'a'), a40(40, 'a');
  struct {
    std::string input, value;
    long long cut, transliterated, replaced;
  } cases[] = {
      {a40, a40, 0, 0, 0},
      {a40 + "b", a40, 1, 0, 0},
      {a39 + "\xE2\x82\xAC", a39 + "?", 0, 0, 1},  // € as the 40th
      {a40 + "\xE2\x82\xAC", a40, 1, 0, 0},        // cut off, not counted
      {a39 + "\xC5\x92", a39 + "O", 1, 1, 0},      // Œ as "OE" half kept
      {a39 + "\xC3\xA9", a39 + "\x82", 0, 0, 0},   // é is one byte
      {std::string(30, ' ') + "\xE2\x80\x94\xE2\x80\x94" + std::string(10, 'x'),
       std::string(30, ' ') + "--" + std::string(8, 'x'), 1, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::Read r = ReadText(c.input + "\n", o);
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0][0], c.value);
    EXPECT_EQ(r.result.summary.valuesCut, c.cut);
    EXPECT_EQ(r.result.summary.transliterated, c.transliterated);
    EXPECT_EQ(r.result.summary.replaced, c.replaced);
  }
}

TEST(Labels, FromAHeaderRow) {
  struct {
    std::string header, label;
    long long shortened;
  } cases[] = {
      {"Name", "Name:", 0},
      {"Phone:", "Phone:", 0},
      {"  Name  ", "Name:", 0},
      {"Fourteen chars", "Fourteen chars:", 0},
      {"Fifteen chars!!", "Fifteen chars!:", 1},
      {"Fifteen chars:", "Fifteen chars:", 0},
      {"Fifteen chars!:", "Fifteen chars!:", 0},  // a colon within 15
      {"Sixteen chars!!:", "Sixteen chars!:", 1},
      {"A much longer column heading", "A much longer :", 1},
      {"Stra\xC3\x9F"
       "e",
       "Stra\xE1"
       "e:",
       0},
      {"\xE2\x80\x9CQuote\xE2\x80\x9D", "\"Quote\":", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    testing::Read r = ReadText("\"" + c.header + "\"\nx\n", Options(Format::kCsv));
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    EXPECT_EQ(r.labels[0], c.label);
    EXPECT_EQ(r.result.summary.labelsShortened, c.shortened);
  }
}

TEST(Labels, EmptyRepeatedAndMissingOnesAreFieldN) {
  ReadOptions byPosition = Options(Format::kCsv);
  byPosition.contacts = false;  // a name and a phone column would make it a contact list
  testing::Read r = ReadText("Name,,Name,Phone,Name\n", byPosition);
  ASSERT_TRUE(r.result.ok());
  Values expected = {"Name:",    "Field 2:", "Field 3:", "Phone:",   "Field 5:",
                     "Field 6:", "Field 7:", "Field 8:", "Field 9:", "Field10:"};
  EXPECT_EQ(r.labels, expected);
  EXPECT_TRUE(r.records.empty());
  // Label conversions count like those of values.
  r = ReadText("Caf\xC3\xA9 \xE2\x80\x94 Bar\n", Options(Format::kCsv));
  EXPECT_EQ(r.labels[0], "Caf\x82 - Bar:");
  EXPECT_EQ(r.result.summary.transliterated, 1);
}

TEST(Labels, DefaultLayoutSpelling) {
  EXPECT_EQ(DefaultLabel(1), "Field 1:");
  EXPECT_EQ(DefaultLabel(9), "Field 9:");
  EXPECT_EQ(DefaultLabel(10), "Field10:");
}

// A piece's counters hold only what was counted into it: none after it
// is emptied, none when it takes a piece that counted nothing, and the
// counted ones when it is copied or takes one that did.
TEST(PieceCounters, OnlyWhatWasCounted) {
  using detail::Change;
  using detail::Piece;
  auto total = [](const Piece& p) {
    long long t = 0, r = 0;
    for (std::size_t i = 0; i <= detail::kPieceCap; ++i) {
      t += p.transliteratedAt(i);
      r += p.replacedAt(i);
    }
    return std::pair{t, r};
  };
  Piece counted;
  detail::Emit(counted, "e", Change::kTransliterated);
  detail::Emit(counted, "?", Change::kReplaced);
  detail::Emit(counted, "?", Change::kReplaced);
  EXPECT_EQ(total(counted), std::pair(1LL, 2LL));
  EXPECT_EQ(counted.replacedAt(1) + counted.replacedAt(2), 2u);
  Piece copy = counted;
  EXPECT_EQ(total(copy), std::pair(1LL, 2LL));
  Piece plain;
  detail::Emit(plain, "abc", Change::kNone);
  copy = plain;  // the counted side's counters are not kept
  EXPECT_EQ(total(copy), std::pair(0LL, 0LL));
  counted.Clear();
  EXPECT_EQ(total(counted), std::pair(0LL, 0LL));
  detail::Emit(counted, "x", Change::kReplaced);  // counting anew starts from nothing
  EXPECT_EQ(total(counted), std::pair(0LL, 1LL));
  // A builder's piece handed to one that counted before.
  detail::Converter converter;
  detail::ValueBuilder builder(converter);
  Piece into = copy = Piece();
  detail::Emit(into, "y", Change::kTransliterated);
  builder.PutAscii("plain");
  builder.TakeInto(into);
  EXPECT_EQ(into.bytes, "plain");
  EXPECT_EQ(total(into), std::pair(0LL, 0LL));
  detail::Join(into, counted, ", ");
  EXPECT_EQ(total(into), std::pair(0LL, 1LL));
  EXPECT_EQ(into.replacedAt(7), 1u);  // "plain, " before it
}

}  // namespace
}  // namespace orbdex::formats
