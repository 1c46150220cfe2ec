// JSON in the shape orbdex-export writes, and what other programs add to it.

#include <gtest/gtest.h>

#include <random>

#include "support.h"

namespace orbdex::formats {
namespace {

using testing::Options;
using testing::ReadText;
using testing::Rec;

// Every test here reads through this, as UTF-8 and with the other options at their defaults. A
// test about the encoding or the bulk switch has to build its own ReadOptions, as JsonBulk does
// through ExpectBulkAsBytewise.
testing::Read Json(const std::string& text) {
  return ReadText(text, Options(Format::kJson));
}

// orbdex-export's JSON: "[", each record on a line of its own indented by
// two blanks, keys the labels without their colon ("fieldK" for an empty
// or repeated one), ", " between members, "\n]\n" at the end.
TEST(Json, ReadsTheExportShape) {
  std::string text =
      "[\n"
      "  {\"Name\": \"Ada Lovelace\", \"Phone\": \"555-0100\", \"field3\": \"\", \"E-mail\": "
      "\"ada@example.org\", "
      "\"field5\": \"\", \"Street\": \"12 St James\\\\ Square\", \"City\": \"London\", \"Country\": \"UK\", "
      "\"Company\": \"Analytical \\\"Engines\\\"\", \"Note\": \"\xC3\xA9t\xC3\xA9 \xE2\x99\xAA\"},\n"
      "  {\"Name\": \"Bob\", \"Phone\": \"\", \"field3\": \"\", \"E-mail\": \"\", \"field5\": \"\", "
      "\"Street\": "
      "\"\", \"City\": \"\", \"Country\": \"\", \"Company\": \"\", \"Note\": \"\"}\n"
      "]\n";
  testing::Read r = Json(text);
  ASSERT_TRUE(r.result.ok()) << "line " << r.result.errorLine.value_or(0) << ": " << r.result.error;
  // "field3" comes back as the default label "Field 3:", with the capital and the blank, not as
  // "field3:", so an exported file regains the labels it had.
  Values labels = {"Name:",   "Phone:", "Field 3:", "E-mail:",  "Field 5:",
                   "Street:", "City:",  "Country:", "Company:", "Note:"};
  EXPECT_EQ(r.labels, labels);
  ASSERT_EQ(r.records.size(), 2u);
  // The value ends in two blanks: the one before the note sign and the one that takes the sign's
  // place.
  EXPECT_EQ(r.records[0],
            (Values{"Ada Lovelace", "555-0100", "", "ada@example.org", "", "12 St James\\ Square", "London",
                    "UK", "Analytical \"Engines\"", "\x82t\x82  "}));
  EXPECT_EQ(r.records[1], Rec({"Bob"}));
  EXPECT_EQ(r.result.summary.replaced, 1);  // ♪ is byte 13
  EXPECT_TRUE(r.result.summary.dropped.empty());
}

// Labels come from the keys of the first object, so with none to look at they are the default
// ones.
TEST(Json, EmptyArrayGivesDefaultLabels) {
  testing::Read r = Json("[]\n");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.labels[0], "Field 1:");
  EXPECT_TRUE(r.records.empty());
}

// The first object fixes which key belongs to which position. Later objects may reorder keys or
// leave them out, and a missing key leaves its value empty: {"Phone": "3"} becomes "" and "3".
TEST(Json, LaterObjectsAreMatchedByKey) {
  testing::Read r = Json(
      "[{\"Name\": \"Ada\", \"Phone\": \"1\"},\n"
      " {\"Phone\": \"2\", \"Name\": \"Bob\"},\n"
      " {\"Phone\": \"3\"},\n"
      " {\"Name\": \"Cy\", \"Fax\": \"4\", \"Tags\": [\"a\", {\"b\": 1}], \"Phone\": {\"home\": \"5\"}}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records,
            (std::vector<Values>{Rec({"Ada", "1"}), Rec({"Bob", "2"}), Rec({"", "3"}), Rec({"Cy", ""})}));
  // Fax and Tags are not keys of the first object; Phone holds an object.
  EXPECT_EQ(r.result.summary.dropped.at("values under other keys"), 2);
  // Each lost value counts under one reason only. Tags is an array, but its key is unknown, so it
  // is among the two above and not here. Phone is a known key, so its object counts as nested and
  // its value stays empty.
  EXPECT_EQ(r.result.summary.dropped.at("nested arrays and objects"), 1);
}

// Numbers are copied as text and not parsed. Parsing would turn 1.50 into 1.5, drop the sign of -0
// and round the 20 digits of "f", which a double cannot hold exactly. A null is the word "null",
// not an empty value.
TEST(Json, OtherValuesAreTheirJsonText) {
  testing::Read r = Json(
      "[{\"a\": 1.50, \"b\": -0, \"c\": true, \"d\": null, \"e\": false, \"f\": 12345678901234567890, "
      "\"g\": 2.5E-3}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0], Rec({"1.50", "-0", "true", "null", "false", "12345678901234567890", "2.5E-3"}));
}

TEST(Json, EscapesAndCharactersOutsideCodePage437) {
  testing::Read r = Json(
      "[{\"a\": \"\\u00e9\\u0142\", \"b\": \"\\ud83d\\ude00\", \"c\": \"x\\ty\\r\\nz\", \"d\": \"\\/\"}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // A word with a letter code page 437 lacks is written whole in Latin letters.
  EXPECT_EQ(r.records[0], Rec({"el", "?", "x y z", "/"}));
  // Both letters of "a" count, é too, although code page 437 has it, because the whole word is
  // transliterated.
  EXPECT_EQ(r.result.summary.transliterated, 2);
  // One for the emoji, whose surrogate pair is a single character, one for the tab, and one for CR
  // LF, which together make one blank.
  EXPECT_EQ(r.result.summary.replaced, 3);
}

// A label is at most 15 bytes with its colon, so a long key keeps its first 14: "A very long ke"
// and then ":". A repeated key is a column of its own and does not overwrite the first, which is
// why "w" lands in the fourth value.
TEST(Json, KeysGiveLabelsByTheLabelRule) {
  testing::Read r =
      Json("[{\"Name:\": \"x\", \"A very long key name\": \"y\", \"\": \"z\", \"Name:\": \"w\"}]");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.labels[0], "Name:");
  EXPECT_EQ(r.labels[1], "A very long ke:");
  EXPECT_EQ(r.labels[2], "Field 3:");
  EXPECT_EQ(r.labels[3], "Field 4:");  // repeated
  EXPECT_EQ(r.records[0], Rec({"x", "y", "z", "w"}));
}

// A record holds ten values. The eleventh key's "k" is left out and counted, and the reading still
// succeeds.
TEST(Json, ElevenKeysDropOne) {
  testing::Read r = Json(
      "[{\"1\":\"a\",\"2\":\"b\",\"3\":\"c\",\"4\":\"d\",\"5\":\"e\",\"6\":\"f\",\"7\":\"g\",\"8\":\"h\","
      "\"9\":"
      "\"i\",\"10\":\"j\",\"11\":\"k\"}]");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0][9], "j");
  EXPECT_EQ(r.result.summary.DroppedTotal(), 1);
}

// Lines count from 1, and the one expected is where the fault stands, not where its object began:
// a bad value on the line after its key is reported on the value's line. A string broken by a raw
// line feed is reported on the line before the break.
TEST(JsonErrors, NameTheLine) {
  struct {
    std::string input;
    long long line;
    // Only a part of the message, so the rest of its wording may change without touching this
    // table.
    const char* says;
  } cases[] = {
      {"[\n  {\"a\": \"x\"},\n  {\"a\": tru}\n]\n", 3, "invalid literal"},
      {"[\n  {\"a\": \"x\"},\n]\n", 3, "expected an object"},
      {"[\n  {\"a\": \"x\" \"b\": 1}]\n", 2, "expected ',' or '}'"},
      {"[\n  {\"a\" 1}]\n", 2, "expected ':'"},
      {"[{\"a\": 01}]\n", 1, "invalid number"},
      {"[{\"a\": -}]\n", 1, "invalid number"},
      {"[{\"a\": 1.}]\n", 1, "invalid number"},
      {"[{\"a\": [1 2]}]\n", 1, "expected ',' or ']'"},
      {"[{\"a\": \"x\"}\n{\"a\": \"y\"}]\n", 2, "expected ',' or ']'"},
      {"[{\"a\": \"open}]", 1, "no closing quote"},
      {"[{\"a\": \"two\nlines\"}]", 1, "control character"},
      {"[\n  {\"a\": \"x\"}\n", 2, "unexpected end of input"},  // the last line
      {"{\"a\": \"x\"}\n", 1, "expected an array of objects"},
      {"[\n\"x\"]\n", 2, "expected an object"},
      {"[\n[1]]\n", 2, "expected an object"},
      {"", 1, "unexpected end of input"},
      {"[{\"a\": \"x\"}] [\n", 1, "unexpected text after the array"},
      {"[{\"a\":\n\"K\xF6ln\"}]\n", 2, "UTF-8"},
      {"[{\"a\": \"x\"}]\n\n// comment\n", 3, "unexpected text after the array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::Read r = Json(c.input);
    ASSERT_TRUE(r.result.errorLine);
    EXPECT_EQ(*r.result.errorLine, c.line) << r.result.error;
    EXPECT_NE(r.result.error.find(c.says), std::string::npos) << r.result.error;
  }
}

// The brackets are balanced, so depth is the only thing to object to. A reader that recursed
// without a limit could exhaust the stack on 100000 levels.
TEST(JsonErrors, NestingIsBounded) {
  std::string deep = "[{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}]";
  testing::Read r = Json(deep);
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_NE(r.result.error.find("nested too deeply"), std::string::npos);
}

// Past the 40 bytes kept a string is still read to its end and checked.
TEST(JsonLongStrings, AreCutAndStillChecked) {
  std::string longText(10000, 'a');
  testing::Read r = Json("[{\"a\": \"" + longText + "\", \"b\": \"x\"}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // The "x" after the long string shows that the reader found the real closing quote and did not
  // stop at the cut.
  EXPECT_EQ(r.records[0], Rec({std::string(40, 'a'), "x"}));
  EXPECT_EQ(r.result.summary.valuesCut, 1);

  // Escapes, pairs and UTF-8 past the cut are fine...
  r = Json("[{\"a\": \"" + longText + "\\n\\u00e9\\ud83d\\ude00\xC3\xA9\\\"\"}]");
  // The tail ends in an escaped quote. If escapes were no longer followed past the cut, that quote
  // would end the string early and the rest would be a syntax error.
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // ...and errors there are found, on their line.
  struct {
    // Put right after the 10000 letters, so each fault lies far past the 40 bytes that are kept.
    std::string tail;
    const char* says;
  } bad[] = {
      {"\\q", "unknown escape"},      {"\\u12G4", "4 hex digits"},          {"\\ude00", "lone surrogate"},
      {"\\ud83dx", "lone surrogate"}, {"\\ud83d\\u0041", "lone surrogate"}, {"\xC3(", "UTF-8"},
      {"\x01", "control character"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.tail);
    r = Json("[\n{\"a\": \"" + longText + b.tail + "\"}]");
    ASSERT_TRUE(r.result.errorLine);
    EXPECT_EQ(*r.result.errorLine, 2);
    EXPECT_NE(r.result.error.find(b.says), std::string::npos) << r.result.error;
  }
}

TEST(JsonLongStrings, LongKeysStillMatch) {
  std::string key(6000, 'k');
  testing::Read r = Json("[{\"" + key + "\": \"1\"}, {\"" + key + "\": \"2\"}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records, (std::vector<Values>{Rec({"1"}), Rec({"2"})}));
  EXPECT_EQ(r.labels[0], std::string(14, 'k') + ":");
  // One, not two: the second object's key is only matched against the first's and gives no label.
  EXPECT_EQ(r.result.summary.labelsShortened, 1);
}

// The cut applies to the text of a number as to a string, so what is kept, 1 and 39 zeros, is a
// different number. The count of cut values is the only sign of that.
TEST(JsonLongStrings, LongNumbersAreCut) {
  testing::Read r = Json("[{\"a\": 1" + std::string(5000, '0') + ".5e10}]");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], "1" + std::string(39, '0'));
  EXPECT_EQ(r.result.summary.valuesCut, 1);
}

// Strings are read in runs of ASCII; that must read exactly as byte by
// byte, for values and keys, escapes, characters outside ASCII and strings
// longer than a value or a compared key, across the read buffer's edge.
TEST(JsonBulk, ReadsAsByteByByte) {
  // These are already in JSON's escaped form, since they are pasted between quotes as they stand.
  // The order matters: keys draw from the first eight, values from all but the last, and the 5000
  // letters are used only as strings[9] in the third key. A new entry must keep the long one last
  // and that index right.
  const std::vector<std::string> strings = {
      "",
      "Ada Lovelace",
      "12 St James\\\\ Square",
      "say \\\"hi\\\"",
      "\\u00e9t\\u00e9 \\ud83d\\ude00",
      "K\xC3\xB6ln",
      "Cafe\xCC\x81 au lait",
      std::string(39, 'a') + "e\xCC\x81",
      std::string(45, 'b'),
      std::string(5000, 'k'),  // past the part of a key that is compared
  };
  // A fixed seed, and a plain remainder instead of a standard distribution, whose results differ
  // between libraries, so a failing round can be repeated anywhere.
  std::mt19937 random(1223);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> keys;
    // There is at least one key, since the bound is never below 1, and there are at most eleven,
    // one more than a record holds, so dropped values are compared too.
    for (int k = 0; k < 1 + static_cast<int>(pick(11)); ++k)
      keys.push_back(k == 2 ? strings[9] + std::to_string(k) : "key " + std::to_string(k) + strings[pick(8)]);
    std::string text = "[\n";
    for (int record = 0; text.size() < 300 * 1024; ++record) {
      text += record > 0 ? ",\n  {" : "  {";
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) text += ", ";
        text += "\"" + keys[k] + "\": ";
        // About one value in eight is a number, which has no quotes to end it. Record 2 gives
        // 74.5e3, and record 0 gives 0.5e3, still valid JSON.
        if (pick(8) == 0)
          text += std::to_string(record * 37) + ".5e3";
        else
          text += "\"" + strings[pick(strings.size() - 1)] + "\"";
      }
      text += "}";
    }
    text += round % 4 == 3 ? "\n  {\"x\": \"\xF6\"}]\n" : "\n]\n";  // invalid UTF-8: an error
    SCOPED_TRACE(round);
    testing::Read bulk = testing::ExpectBulkAsBytewise(text, Options(Format::kJson));
    // With the 5000-letter key a record is about 6 KB at most, so 300 KB hold some 50 records. The
    // bound guards against two readings that agree only because both stopped early.
    EXPECT_GT(bulk.result.summary.records, 20);
    // Rounds 3, 7 and 11 must fail, the others must not. The helper has already compared the
    // error's line and text between the two readings.
    EXPECT_EQ(bulk.result.errorLine.has_value(), round % 4 == 3);
  }
}

}  // namespace
}  // namespace orbdex::formats
