// orbdex-export and orbdex-import together: random DataFiles through every
// format and back, --find against a slow reference, files written the way
// spreadsheets, phones and mail programs write them, and the importer's
// exit statuses.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "formats/import.h"
#include "platform/cp437.h"
#include "store/lock.h"
#include "support/program.h"
#include "tools/export.h"
#include "tools/import.h"

namespace orbdex::test {
namespace {

using Values = std::array<std::string, 10>;

struct Cards {
  Values labels;
  std::vector<Values> records;
};

// Every byte a value or label may hold: all but CR, Ctrl-Z and the separator.
const std::string& AllowedBytes() {
  static const std::string bytes = [] {
    std::string b;
    for (int c = 0; c < 256; ++c)
      if (c != 13 && c != 26 && c != 254) b.push_back(static_cast<char>(c));
    return b;
  }();
  return bytes;
}

std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// Code page 437 bytes as the characters the screen shows for them.
std::string Glyphs(std::string_view bytes) {
  std::string s;
  for (unsigned char b : bytes) s += Utf8Of(cp437::ToUnicode(b));
  return s;
}

std::string Replaced(std::string s, std::string_view bytes, char by = ' ') {
  for (char& c : s)
    if (bytes.find(c) != std::string_view::npos) c = by;
  return s;
}

long long CountOf(const Values& v, std::string_view bytes) {
  long long n = 0;
  for (const std::string& s : v)
    for (char c : s) n += bytes.find(c) != std::string_view::npos;
  return n;
}

Values DefaultLabels() {
  Values v;
  for (int k = 0; k < 10; ++k) v[k] = formats::DefaultLabel(k + 1);
  return v;
}

std::string DataFileOf(const Cards& cards, std::mt19937* positions = nullptr) {
  std::string s;
  for (int k = 1; k <= 10; ++k) {
    // Places of any kind: no format carries them.
    auto place = [&](int fixed, int range) {
      return std::to_string(positions ? 1 + static_cast<int>((*positions)() % range) : fixed);
    };
    s += Rec({place(10, 40), place(k + 3, 16), place(1, 40), place(k + 3, 16), cards.labels[k - 1]}) + "\r\n";
  }
  for (const Values& r : cards.records) s += Rec({r.begin(), r.end()}) + "\r\n";
  return s;
}

// What the importer writes: the DefaultLayout's places with these labels.
std::string ImportedDataFile(const Cards& cards) {
  return DataFileOf(cards);
}

// A DataFile as written by the importer, read strictly: CR LF after every
// line, five pieces a layout line, ten a record.
::testing::AssertionResult ParseImported(const std::string& bytes, Cards* out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "a line without CR LF";
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() < 10) return ::testing::AssertionFailure() << lines.size() << " lines";
  out->records.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> pieces(1);
    for (char c : lines[i]) {
      if (c == '\xFE')
        pieces.emplace_back();
      else
        pieces.back() += c;
    }
    if (pieces.size() != (i < 10 ? 5u : 10u))
      return ::testing::AssertionFailure() << "line " << i + 1 << " has " << pieces.size() << " pieces";
    if (i < 10) {
      const std::string row = std::to_string(i + 4);
      if (pieces[0] != "10" || pieces[1] != row || pieces[2] != "1" || pieces[3] != row)
        return ::testing::AssertionFailure() << "line " << i + 1 << " is not in the DefaultLayout";
      out->labels[i] = pieces[4];
    } else {
      Values v;
      std::copy(pieces.begin(), pieces.end(), v.begin());
      out->records.push_back(v);
    }
  }
  return ::testing::AssertionSuccess();
}

// Random cards over every byte a DataFile may hold: values of 0 to 40
// bytes, labels of up to 15, some of them empty or repeated. `labelBytes`
// are the bytes labels are made of.
Cards RandomCards(std::mt19937& rng, int count, const std::string& labelBytes) {
  const std::string& all = AllowedBytes();
  auto text = [&](const std::string& from, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += from[rng() % from.size()];
    return s;
  };
  Cards c;
  for (int k = 0; k < 10; ++k) {
    switch (rng() % 6) {
      case 0: break;  // empty
      case 1: c.labels[k] = k > 0 ? c.labels[rng() % k] : "Name:"; break;
      case 2: c.labels[k] = text(labelBytes, 15); break;
      default: c.labels[k] = text(labelBytes, rng() % 15) + (rng() % 2 ? ":" : "");
    }
  }
  // Every byte at least once, then random records, one of them all empty.
  Values every;
  for (std::size_t i = 0, k = 0; i < all.size(); i += 40, ++k) every[k] = all.substr(i, 40);
  c.records.push_back(every);
  c.records.push_back(Values{});
  for (int i = 0; i < count; ++i) {
    Values v;
    for (std::string& s : v) {
      std::size_t n = rng() % 4 == 0 ? (rng() % 2) * 40 : rng() % 41;
      s = text(all, n);
    }
    c.records.push_back(v);
  }
  return c;
}

// The labels a DataFile's labels come back as through CSV or JSON: the
// export drops one colon at the end (and writes byte 0 as a blank); the
// import trims blanks, ends each label in a colon (14 characters and a colon
// at most, counted when cut), and gives an empty or repeated one, or one the
// input does not give (nullopt), the DefaultLayout's label.
Values LabelsBack(const std::array<std::optional<std::string>, 10>& given, long long* shortened) {
  Values out;
  for (int k = 0; k < 10; ++k) {
    const std::string fallback = formats::DefaultLabel(k + 1);
    if (!given[k]) {
      out[k] = fallback;
      continue;
    }
    std::string t = *given[k];
    t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) {
      out[k] = fallback;
    } else if (t.back() == ':' && t.size() <= 15) {
      out[k] = t;
    } else {
      if (t.size() > 14) ++*shortened;
      out[k] = t.substr(0, 14) + ":";
    }
  }
  for (int k = 1; k < 10; ++k)
    for (int j = 0; j < k; ++j)
      if (out[k] == out[j]) {
        out[k] = formats::DefaultLabel(k + 1);
        break;
      }
  return out;
}

std::string HeaderName(std::string label, bool utf8) {
  if (!label.empty() && label.back() == ':') label.pop_back();
  return utf8 ? Replaced(label, std::string_view("\0", 1)) : label;
}

Values CsvLabelsBack(const Values& labels, bool utf8, long long* shortened) {
  std::array<std::optional<std::string>, 10> given;
  for (int k = 0; k < 10; ++k) given[k] = HeaderName(labels[k], utf8);
  return LabelsBack(given, shortened);
}

// JSON keys: a label, or "fieldN" for an empty or repeated one, which the
// import takes for a field given no label.
Values JsonLabelsBack(const Values& labels, long long* shortened) {
  std::array<std::optional<std::string>, 10> given;
  std::vector<std::string> taken;
  for (int k = 0; k < 10; ++k) {
    std::string key = HeaderName(labels[k], true);
    bool repeated = std::find(taken.begin(), taken.end(), key) != taken.end();
    if (!key.empty() && !repeated) taken.push_back(key);
    if (key.empty() || repeated || key == "field" + std::to_string(k + 1)) continue;
    given[k] = key;
  }
  return LabelsBack(given, shortened);
}

class RoundTripTest : public ProgramTest {
 protected:
  struct Result {
    int code;
    std::string out, err;
  };
  Result Export(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = ExportMain(args, out, err);
    return {code, out.str(), err.str()};
  }
  Result Import(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = ImportMain(args, in, out, err);
    return {code, out.str(), err.str()};
  }
  // The summary the importer prints for what it wrote.
  static std::string Summary(long long records, long long replaced = 0, long long shortened = 0) {
    formats::Summary s;
    s.records = records;
    s.replaced = replaced;
    s.labelsShortened = shortened;
    return formats::SummaryText(s);
  }
  static std::string NulNote(long long n) {
    if (n == 0) return "";
    return "orbdex-export: " + std::to_string(n) +
           (n == 1 ? " NUL byte written as a blank" : " NUL bytes written as blanks") +
           " (as Orbdex shows them)\n";
  }

  // Exports `cards` with `exportArgs`, imports the result with
  // `importArgs`, and reads back what the import wrote.
  Cards Through(const Cards& cards, const std::vector<std::string>& exportArgs, const std::string& ext,
                const std::vector<std::string>& importArgs, Result* exported, Result* imported) {
    std::mt19937 places(static_cast<unsigned>(cards.records.size()));
    WriteFile("cards.dat", DataFileOf(cards, &places));
    std::vector<std::string> e = exportArgs;
    e.insert(e.end(), {"--force", "-o", Path("cards." + ext), Path("cards.dat")});
    *exported = Export(e);
    std::vector<std::string> i = importArgs;
    i.insert(i.end(), {"--force", "-o", Path("back.dat"), Path("cards." + ext)});
    *imported = Import(i);
    Cards back;
    EXPECT_TRUE(ParseImported(ReadFile("back.dat"), &back));
    return back;
  }
};

// ---- Every format and back

TEST_F(RoundTripTest, TsvInUtf8GivesBackEveryByteButZero) {
  // TAB and LF are written as the characters the screen shows for them (○
  // and ◙), which the import reads back as the bytes 9 and 10; byte 0 shows
  // as a blank, and the export says how many it wrote so.
  std::mt19937 rng(437);
  for (int round = 0; round < 4; ++round) {
    Cards cards = RandomCards(rng, 60, AllowedBytes());
    Result exported, imported;
    Cards back = Through(cards, {}, "tsv", {}, &exported, &imported);
    ASSERT_EQ(exported.code, 0) << exported.err;
    ASSERT_EQ(imported.code, 0) << imported.err;
    long long zeros = 0;
    for (Values& v : cards.records) {
      zeros += CountOf(v, std::string_view("\0", 1));
      for (std::string& s : v) s = Replaced(s, std::string_view("\0", 1));
    }
    EXPECT_GT(zeros, 0);
    EXPECT_EQ(exported.err, NulNote(zeros));
    EXPECT_EQ(back.labels, DefaultLabels());  // TSV has no labels
    EXPECT_TRUE(back.records == cards.records) << "round " << round;
    EXPECT_EQ(imported.err, Summary(static_cast<long long>(cards.records.size())));
  }
}

TEST_F(RoundTripTest, TsvInCp437CountsWhatItCannotHold) {
  // A TAB or LF in a value would end the value or the line: the export
  // writes a blank and counts it. The other control bytes reach the import,
  // which writes each as a blank and counts it as replaced.
  std::mt19937 rng(850);
  std::string controls;
  for (int c = 0; c < 32; ++c)
    if (c != 9 && c != 10 && c != 13 && c != 26) controls.push_back(static_cast<char>(c));
  for (int round = 0; round < 3; ++round) {
    Cards cards = RandomCards(rng, 60, AllowedBytes());
    Result exported, imported;
    Cards back =
        Through(cards, {"--encoding", "cp437"}, "tsv", {"--encoding", "cp437"}, &exported, &imported);
    ASSERT_EQ(exported.code, 0);
    ASSERT_EQ(imported.code, 0) << imported.err;
    long long tabs = 0, replaced = 0;
    for (Values& v : cards.records) {
      tabs += CountOf(v, "\t\n");
      replaced += CountOf(v, controls);
      for (std::string& s : v) s = Replaced(Replaced(s, "\t\n"), controls);
    }
    EXPECT_EQ(exported.err,
              "orbdex-export: " + std::to_string(tabs) +
                  " TABs and LFs in values written as blanks (a cp437 TSV value cannot hold them)\n");
    EXPECT_TRUE(back.records == cards.records) << "round " << round;
    EXPECT_EQ(imported.err, Summary(static_cast<long long>(cards.records.size()), replaced));
  }
}

TEST_F(RoundTripTest, CsvAndJsonGiveBackTheRecordsAndTheLabels) {
  struct Case {
    const char* format;
    bool utf8;
  } cases[] = {{"csv", true}, {"csv", false}, {"json", true}};
  std::mt19937 rng(1981);
  // Labels in cp437 CSV of bytes that come through as they are, so that
  // the counts are those of the values alone.
  std::string printable;
  for (char c : AllowedBytes())
    if (static_cast<unsigned char>(c) >= 0x20) printable.push_back(c);
  std::string controls;
  for (int c = 0; c < 32; ++c)
    if (c != 13 && c != 26) controls.push_back(static_cast<char>(c));
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(c.format) + (c.utf8 ? " utf-8" : " cp437") + " round " +
                   std::to_string(round));
      Cards cards = RandomCards(rng, 50, c.utf8 ? AllowedBytes() : printable);
      std::vector<std::string> encoding;
      if (!c.utf8) encoding = {"--encoding", "cp437"};
      std::vector<std::string> exportArgs = encoding;
      exportArgs.insert(exportArgs.end(), {"--format", c.format});
      Result exported, imported;
      Cards back = Through(cards, exportArgs, c.format, encoding, &exported, &imported);
      ASSERT_EQ(exported.code, 0);
      ASSERT_EQ(imported.code, 0) << imported.err;
      const bool json = std::string(c.format) == "json";
      long long shortened = 0, zeros = 0, replaced = 0;
      Values labels =
          json ? JsonLabelsBack(cards.labels, &shortened) : CsvLabelsBack(cards.labels, c.utf8, &shortened);
      // The labels written: all of them in CSV, those that are keys in JSON.
      std::vector<std::string> keys;
      for (const std::string& l : cards.labels) {
        std::string key = HeaderName(l, true);
        if (json && (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end())) continue;
        keys.push_back(key);
        if (c.utf8) zeros += CountOf(Values{HeaderName(l, false)}, std::string_view("\0", 1));
      }
      for (Values& v : cards.records) {
        if (c.utf8) {
          zeros += CountOf(v, std::string_view("\0", 1));
          for (std::string& s : v) s = Replaced(s, std::string_view("\0", 1));
        } else {
          // cp437 CSV holds every byte, but the import reads the control
          // bytes of a text file as the controls they are.
          replaced += CountOf(v, controls);
          for (std::string& s : v) s = Replaced(s, controls);
        }
      }
      EXPECT_EQ(exported.err, NulNote(zeros));
      EXPECT_EQ(back.labels, labels);
      EXPECT_TRUE(back.records == cards.records);
      EXPECT_EQ(imported.err, Summary(static_cast<long long>(cards.records.size()), replaced, shortened));
    }
  }
}

TEST_F(RoundTripTest, LabelsInOrbdexFormComeBackAsTheyAre) {
  // Labels that end in a colon, are unique and have no blanks at their
  // ends come back byte for byte; the others as the import's rules make
  // them (the reference above), never anything else.
  Cards cards;
  cards.labels = {"Name:",          "E-mail 2:",      "\x82t\x82:",
                  "a,b:",           "say \"x\":",     "a;b;c;d;e;f:",
                  ";;;;;;;;;;;;;;", "Fourteen long:", "\x01\x09\x0A\x7F\xFF:",
                  "\\u0041:"};
  cards.records = {Values{"x"}};
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    Result exported, imported;
    Cards back = Through(cards, {"--format", format}, format, {}, &exported, &imported);
    ASSERT_EQ(imported.code, 0) << imported.err;
    Values expected = cards.labels;
    expected[6] = ";;;;;;;;;;;;;;:";  // no colon of its own: given one
    EXPECT_EQ(back.labels, expected);
    EXPECT_EQ(back.records, cards.records);
  }
}

TEST_F(RoundTripTest, CsvOfLabelsFullOfSemicolonsKeepsItsComma) {
  // The import guesses the delimiter from the header row: a header of more
  // semicolons than commas outside quotes read as semicolon-separated. The
  // export quotes values with a semicolon (or, in cp437, a TAB) for that.
  Cards cards;
  cards.labels = {";;;;;;;;;;:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:"};
  cards.records = {Values{"1;2", "a,b"}, Values{"", "", "", "", "", "", "", "", "", "10"}};
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "cp437");
    std::vector<std::string> encoding;
    if (!utf8) encoding = {"--encoding", "cp437"};
    std::vector<std::string> exportArgs = encoding;
    exportArgs.insert(exportArgs.end(), {"--format", "csv"});
    if (!utf8) cards.labels[1] = "\t\t\t\t\t\t\t\t\t\t:";
    Result exported, imported;
    Cards back = Through(cards, exportArgs, "csv", encoding, &exported, &imported);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(back.records, cards.records);
    EXPECT_EQ(back.labels[0], cards.labels[0]);
  }
  EXPECT_EQ(ReadFile("cards.csv").substr(0, 16), "\";;;;;;;;;;\",\"\t\t");
}

// What a record in the contact table's layout comes back as through a
// vCard, which writes no empty property but FN: the phones and e-mails
// move up to fill an empty first one, and an empty name is the first
// e-mail, else the company.
Values ThroughVCard(const Values& v) {
  auto items = [](const std::string& first, const std::string& more) {
    std::vector<std::string> all;
    if (!first.empty()) all.push_back(first);
    std::vector<std::string> parts;
    std::string joined;
    for (std::size_t from = 0;;) {
      std::size_t at = more.find(", ", from);
      std::string part = more.substr(from, at == std::string::npos ? std::string::npos : at - from);
      if (!part.empty()) parts.push_back(part);
      if (at == std::string::npos) break;
      from = at + 2;
    }
    for (const std::string& p : parts) joined += (joined.empty() ? "" : ", ") + p;
    if (joined != more) parts = {more};  // written whole
    for (const std::string& p : parts)
      if (!p.empty()) all.push_back(p);
    return all;
  };
  auto firstAndRest = [](const std::vector<std::string>& all, std::string* first, std::string* rest) {
    *first = all.empty() ? "" : all[0];
    rest->clear();
    for (std::size_t i = 1; i < all.size(); ++i) *rest += (i > 1 ? ", " : "") + all[i];
  };
  Values back = v;
  const std::vector<std::string> phones = items(v[1], v[2]), emails = items(v[3], v[4]);
  firstAndRest(phones, &back[1], &back[2]);
  firstAndRest(emails, &back[3], &back[4]);
  if (back[0].empty()) back[0] = !emails.empty() ? emails[0] : v[8];
  return back;
}

TEST_F(RoundTripTest, VCardGivesBackCardsInItsLayout) {
  std::mt19937 rng(2426);
  for (int round = 0; round < 4; ++round) {
    Cards cards = RandomCards(rng, 60, AllowedBytes());
    std::copy(formats::VCardLabels().begin(), formats::VCardLabels().end(), cards.labels.begin());
    Result exported, imported;
    Cards back = Through(cards, {"--format", "vcard"}, "vcf", {}, &exported, &imported);
    ASSERT_EQ(exported.code, 0);
    ASSERT_EQ(imported.code, 0) << imported.err;
    long long zeros = 0;
    for (Values& v : cards.records) {
      zeros += CountOf(v, std::string_view("\0", 1));
      for (std::string& s : v) s = Replaced(s, std::string_view("\0", 1));
    }
    EXPECT_EQ(exported.err, NulNote(zeros));
    EXPECT_EQ(back.labels, cards.labels);
    for (std::size_t i = 0; i < cards.records.size() && i < back.records.size(); ++i)
      EXPECT_EQ(back.records[i], ThroughVCard(cards.records[i])) << "round " << round << ", card " << i;
    EXPECT_EQ(back.records.size(), cards.records.size());
    EXPECT_EQ(imported.err, Summary(static_cast<long long>(cards.records.size())));
  }
}

TEST_F(RoundTripTest, VCardValuesThatLookLikeItsOwnSyntax) {
  // The fields the writer splits or the reader strips: each comes back
  // as it was.
  Cards cards;
  std::copy(formats::VCardLabels().begin(), formats::VCardLabels().end(), cards.labels.begin());
  cards.records = {
      Values{"tel: prefix", "tel:+1 555 0100", "TEL:2, Tel:3"},
      Values{"empty parts", "", ", +1 555", "", "a@b, , c@d"},
      Values{"trailing", "1", "2, ", "x@y", ", "},
      Values{"", "", "", "", "", "", "80331 Munich", "Bavaria, Germany", "Acme - CEO", "a;b,c\\d"},
      Values{"only a title part", "", "", "", "", "", "12", ", Germany", " - CEO"},
  };
  Result exported, imported;
  Cards back = Through(cards, {"--format", "vcard"}, "vcf", {}, &exported, &imported);
  ASSERT_EQ(imported.code, 0) << imported.err;
  ASSERT_EQ(back.records.size(), cards.records.size());
  for (std::size_t i = 0; i < cards.records.size(); ++i)
    EXPECT_EQ(back.records[i], ThroughVCard(cards.records[i]));
  EXPECT_EQ(imported.err, Summary(5));
  // Splittable values are still split into lines of their own.
  const std::string vcf = ReadFile("cards.vcf");
  EXPECT_NE(vcf.find("TEL:tel:tel:+1 555 0100\r\nTEL:tel:TEL:2\r\nTEL:tel:Tel:3\r\n"), std::string::npos)
      << vcf;
  EXPECT_NE(vcf.find("TEL:\\, +1 555\r\n"), std::string::npos) << vcf;
  EXPECT_NE(vcf.find("ADR:;;;Munich;Bavaria;80331;Germany\r\n"), std::string::npos) << vcf;
}

// ---- orbdex-export --find

// Find's test: the text, a to z in capitals, in one of the first ten
// values, within their first 40 bytes.
bool FindStops(const std::string& line, std::string needle) {
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  needle = upper(needle);
  std::size_t from = 0;
  for (int k = 0; k < 10 && from <= line.size(); ++k) {
    std::size_t end = std::min(line.find('\xFE', from), line.size());
    if (upper(line.substr(from, std::min<std::size_t>(end - from, 40))).find(needle) != std::string::npos)
      return true;
    from = end + 1;
  }
  return false;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST_F(RoundTripTest, FindExportsTheRecordsFindStopsOn) {
  std::mt19937 rng(1440);
  const std::string& all = AllowedBytes();
  std::vector<std::string> lines = {
      Rec({"Caf\x82", "CAF\x90"}),  // é and É: only in the same case
      Rec({"Zloty", "cost ?"}),
      Rec({"xxab", "cdxx"}),                            // a text across two values
      Rec({std::string(36, '.') + "tail" + "beyond"}),  // past the 40th byte
      Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "eleventh"}),
      Rec({"Mixed Case", "mIXED cASE"}),
  };
  for (int i = 0; i < 150; ++i) {
    std::vector<std::string> v(1 + rng() % 11);
    for (std::string& s : v)
      for (std::size_t n = rng() % 46; n > 0; --n) {
        // Mostly letters, so that texts are found in more than one record.
        char c = rng() % 3 ? "abcABC xyz"[rng() % 10] : all[rng() % all.size()];
        s.push_back(c == '\0' ? 'q' : c);
      }
    lines.push_back(Rec(v));
  }
  WriteFile("find.dat", DataFileBytes(lines));
  Result whole = Export({Path("find.dat")});
  ASSERT_EQ(whole.code, 0);
  const std::vector<std::string> exported = LinesOf(whole.out);
  ASSERT_EQ(exported.size(), lines.size());

  // TEXT as typed (UTF-8) and the bytes Find looks for.
  std::vector<std::pair<std::string, std::string>> texts = {
      {"\xC3\xA9", "\x82"},
      {"\xC3\x89", "\x90"},
      {"caf\xC3\xA9", "CAF\x82"},
      {"\xC5\x82oty", "loty"},
      {"\xE2\x82\xAC", "?"},
      {"bcd", "bcd"},
      {"tail", "tail"},
      {"tailb", "tailb"},
      {"eleventh", "eleventh"},
      {"mixed case", "MIXED CASE"},
      {std::string(41, 'a'), std::string(41, 'a')},
  };
  // And pieces of the records themselves, as their characters, in either
  // case.
  for (int i = 0; i < 40; ++i) {
    std::string line = lines[rng() % lines.size()];
    std::size_t from = rng() % (line.size() + 1), n = 1 + rng() % 4;
    std::string bytes = line.substr(from, n);
    if (bytes.empty() || bytes.find('\xFE') != std::string::npos) continue;
    std::string typed;
    for (char c : bytes) {
      if (std::isalpha(static_cast<unsigned char>(c)) && c > 0 && rng() % 2)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                          : std::tolower(c));
      typed += Glyphs(std::string(1, c));
    }
    texts.emplace_back(typed, bytes);
  }
  int hits = 0;
  for (const auto& [typed, bytes] : texts) {
    SCOPED_TRACE(typed);
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (FindStops(lines[i], bytes)) expected += exported[i] + "\n";
    hits += !expected.empty();
    Result found = Export({"--find", typed, Path("find.dat")});
    EXPECT_EQ(found.code, expected.empty() ? 1 : 0);  // as grep: 1 when nothing matched
    EXPECT_TRUE(found.out == expected)
        << LinesOf(found.out).size() << " records found, " << LinesOf(expected).size() << " expected";
  }
  EXPECT_GT(hits, 30);
  // In cp437 TEXT is the bytes as they are.
  const std::vector<std::string> raw = LinesOf(Export({"--encoding", "cp437", Path("find.dat")}).out);
  ASSERT_EQ(raw.size(), lines.size());
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (FindStops(lines[i], "\x90")) expected += raw[i] + "\n";
  EXPECT_EQ(expected.rfind("Caf\x82\tCAF\x90\t\t\t\t\t\t\t\t\n", 0), 0u);
  EXPECT_TRUE(Export({"--encoding", "cp437", "--find", "\x90", Path("find.dat")}).out == expected);
  EXPECT_EQ(Export({"--find", "", Path("find.dat")}).code, 2);
  EXPECT_EQ(Export({"--find", "\xC3", Path("find.dat")}).code, 2);  // no UTF-8
}

// ---- Files as other programs write them

TEST_F(RoundTripTest, SpreadsheetSemicolonCsv) {
  // A spreadsheet's "CSV (semicolon)" in UTF-8: a byte-order mark, CR LF,
  // a cell with a line break and doubled quotes, empty cells up to the last
  // column, and characters code page 437 lacks.
  WriteFile("sheet.csv",
            "\xEF\xBB\xBF"
            "Name;Phone;E-mail;Note;\r\n"
            "\xC5\x81ukasz Wi\xC5\x9Bniewski;+48 22 555 01 00;lw@example.pl;\"Call after 5\r\n"
            "\"\"urgent\"\"\";\r\n"
            "Zo\xC3\xAB;;;Costs 5 \xE2\x82\xAC;\r\n"
            "Ann \xF0\x9F\x98\x80;;;;\r\n"
            ";;;A note that runs on well past forty characters;\r\n");
  Result r = Import({Path("sheet.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Its header names a contact list's columns: read on the contact table.
  EXPECT_EQ(r.err,
            "4 records written\n"
            "  read as a contact list (address-book columns)\n"
            "  1 value cut at 40 characters\n"
            "  2 characters transliterated\n"
            "  3 characters replaced\n");
  Cards expected;
  expected.labels = {"Name:",   "Phone:", "Phone 2:", "E-mail:",  "E-mail 2:",
                     "Street:", "City:",  "Country:", "Company:", "Note:"};
  expected.records = {
      Values{"Lukasz Wisniewski", "+48 22 555 01 00", "", "lw@example.pl", "", "", "", "", "",
             "Call after 5 \"urgent\""},
      Values{"Zo\x89", "", "", "", "", "", "", "", "", "Costs 5 ?"},
      Values{"Ann ?"},
      Values{"", "", "", "", "", "", "", "", "",
             std::string("A note that runs on well past forty characters").substr(0, 40)},
  };
  EXPECT_EQ(ReadFile("sheet.dat"), ImportedDataFile(expected));
  // --strict: the same input is refused, and nothing is written.
  std::filesystem::remove(Path("sheet.dat"));
  Result strict = Import({"--strict", Path("sheet.csv")});
  EXPECT_EQ(strict.code, 1);
  EXPECT_EQ(strict.err.substr(0, strict.err.find('\n')), "4 records read, none written");
  EXPECT_FALSE(Exists("sheet.dat"));
  EXPECT_TRUE(LeftoverTemps().empty());
}

TEST_F(RoundTripTest, PhoneVCard30) {
  // A phone's export: vCard 3.0, several TEL and EMAIL with TYPE
  // parameters, lines folded at 75 octets (inside a word, and inside a
  // UTF-8 character), a photo in base64 over folded lines.
  WriteFile(
      "phone.vcf",
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Nowak;Zofia;;;\r\n"
      "FN:Zofia Nowak\r\n"
      "TEL;TYPE=CELL:+48 600 100 200\r\n"
      "TEL;TYPE=HOME:+48 22 100 20 30\r\n"
      "TEL;TYPE=WORK,VOICE:+48 22 300 40 50\r\n"
      "EMAIL;TYPE=INTERNET:zofia@example.pl\r\n"
      "EMAIL;TYPE=INTERNET,WORK:z.nowak@firma.example\r\n"
      "ADR;TYPE=HOME:;;ul. D\xC5\r\n \x82uga 5;Gda\xC5\x84sk;;80-827;Polska\r\n"
      "ORG:Firma Sp. z o.o.\r\n"
      "TITLE:Kierownik\r\n"
      "NOTE:Line one\\nLine two\\, with a com\r\n ma\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUG\r\n"
      " CQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/wAALCAABAAEBAREA\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "FN:Kasia \xF0\x9F\x8C\xB8\r\n"
      "TEL;TYPE=CELL:+48 600 300 400\r\n"
      "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Kasia\r\n"
      "END:VCARD\r\n");
  Result r = Import({"-o", Path("phone.dat"), Path("phone.vcf")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "2 records written\n"
            "  2 characters transliterated\n"
            "  2 characters replaced\n"
            "  not kept, as a DataFile has no place for them (no loss): PHOTO: 1, X-ANDROID-CUSTOM: 1\n");
  Cards expected;
  std::copy(formats::VCardLabels().begin(), formats::VCardLabels().end(), expected.labels.begin());
  expected.records = {
      Values{"Zofia Nowak", "+48 600 100 200", "+48 22 100 20 30, +48 22 300 40 50", "zofia@example.pl",
             "z.nowak@firma.example", "ul. Dluga 5", "80-827 Gdansk", "Polska",
             "Firma Sp. z o.o. - Kierownik", "Line one Line two, with a comma"},
      Values{"Kasia ?", "+48 600 300 400"},
  };
  EXPECT_EQ(ReadFile("phone.dat"), ImportedDataFile(expected));
}

TEST_F(RoundTripTest, MailProgramVCard21) {
  // A mail program's vCard 2.1: QUOTED-PRINTABLE names in UTF-8 and in
  // Latin-1, a note in Windows-1252, a soft line break, TEL;WORK;VOICE
  // without TYPE=, and a fold that keeps its blank, as 2.1 does.
  WriteFile("mail.vcf",
            "BEGIN:VCARD\n"
            "VERSION:2.1\n"
            "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\n"
            "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller =E2=82=AC=\n"
            "=F0=9F=93=A7\n"
            "TEL;WORK;VOICE:+49 89 1234 567\n"
            "TEL;CELL:+49 170 765 4321\n"
            "EMAIL;PREF;INTERNET:j.mueller@example.de\n"
            "NOTE;CHARSET=WINDOWS-1252;ENCODING=QUOTED-PRINTABLE:Stra=DFe =96 and\n"
            " more\n"
            "END:VCARD\n"
            "BEGIN:VCARD\n"
            "VERSION:2.1\n"
            "N;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Bj=F6rk;=C5sa\n"
            "END:VCARD\n");
  Result r = Import({"-o", Path("mail.dat"), Path("mail.vcf")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "2 records written\n  1 character transliterated\n  2 characters replaced\n");
  Cards expected;
  std::copy(formats::VCardLabels().begin(), formats::VCardLabels().end(), expected.labels.begin());
  expected.records = {
      Values{"J\x81rgen M\x81ller ??", "+49 89 1234 567", "+49 170 765 4321", "j.mueller@example.de", "", "",
             "", "", "",
             "Stra\xE1"
             "e - and more"},
      Values{"\x8Fsa Bj\x94rk"},
  };
  EXPECT_EQ(ReadFile("mail.dat"), ImportedDataFile(expected));
}

TEST_F(RoundTripTest, StandardInputIsReadThroughTheStream) {
  Result r = Import({"--format", "tsv", "-o", Path("in.dat"), "-"}, "a\tb\nc\n");
  ASSERT_EQ(r.code, 0) << r.err;
  Cards expected;
  expected.labels = DefaultLabels();
  expected.records = {Values{"a", "b"}, Values{"c"}};
  EXPECT_EQ(ReadFile("in.dat"), ImportedDataFile(expected));
  EXPECT_EQ(r.err, Summary(2));
}

// ---- Exit statuses

TEST_F(RoundTripTest, ExitStatusesAndWhatIsLeftWritten) {
  WriteFile("good.csv", "Name\nAda\n");
  WriteFile("lossy.csv", "Name\n\xE2\x82\xAC\n");
  WriteFile("open.csv", "Name,Note\nAda,\"no end\nBob,x\n");
  WriteFile("bad.json", "[\n  {\"a\": \"x\"},\n  {\"a\": x}\n]\n");
  WriteFile("bad.vcf", "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\nFN:y\r\n");
  WriteFile("bytes.csv", "Name\nok\n\xFF\n");
  WriteFile("old.dat", "keep me");
  WriteFile("empty.dat", "");
  std::filesystem::create_directory(Path("folder.csv"));
  const std::string good = Path("good.csv");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // a part of standard error
  } cases[] = {
      {{good, "-o", Path("new.dat")}, 0, "1 record written\n"},
      {{"--strict", good, "-o", Path("new2.dat")}, 0, "1 record written\n"},
      {{"--strict", Path("lossy.csv"), "-o", Path("lossy.dat")}, 1, "1 record read, none written\n"},
      {{"--bogus", good}, 2, "unknown option '--bogus'"},
      {{good, Path("lossy.csv")}, 2, "one input file only"},
      {{}, 2, "which file to import?"},
      {{"--format", "xml", good}, 2, "unknown format 'xml'"},
      {{"-", "-o", Path("x.dat")}, 2, "standard input needs --format"},
      {{Path("missing.csv"), "-o", Path("m.dat")},
       2,
       "cannot read " + Path("missing.csv") + ": No such file or directory (error 2)"},
      {{Path("folder.csv"), "-o", Path("f.dat")},
       2,
       "cannot read " + Path("folder.csv") + ": Is a directory (error 5)"},
      {{Path("open.csv"), "-o", Path("open.dat")},
       2,
       Path("open.csv") + ":2: the quoted value that begins here has no closing quote"},
      {{Path("bad.json"), "-o", Path("bad.dat")}, 2, Path("bad.json") + ":3: expected a value"},
      {{Path("bad.vcf"), "-o", Path("bad.dat")}, 2, Path("bad.vcf") + ":4: expected BEGIN:VCARD"},
      {{Path("bytes.csv"), "-o", Path("bytes.dat")}, 2, Path("bytes.csv") + ":3: invalid UTF-8"},
      {{good, "-o", Path("old.dat")}, 2, Path("old.dat") + " exists and is not empty (--force replaces it)"},
      {{good, "-o", Path("empty.dat")}, 0, "1 record written\n"},
      {{good, "-o", work_ + "/./good.csv", "--force"}, 2, "is the input"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = Import(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing is written where the import failed, and no temporary file is
  // left anywhere.
  for (const char* name : {"lossy.dat", "x.dat", "m.dat", "f.dat", "open.dat", "bad.dat", "bytes.dat"})
    EXPECT_FALSE(Exists(name)) << name;
  EXPECT_EQ(ReadFile("old.dat"), "keep me");
  EXPECT_EQ(ReadFile("good.csv"), "Name\nAda\n");
  EXPECT_EQ(ReadFile("empty.dat"), ReadFile("new.dat"));
  EXPECT_TRUE(LeftoverTemps().empty());
  // --force replaces a file; the input is known by what it is, not by its
  // name (here a hard link).
  EXPECT_EQ(Import({"--force", good, "-o", Path("old.dat")}).code, 0);
  EXPECT_EQ(ReadFile("old.dat"), ReadFile("new.dat"));
  ASSERT_EQ(::link(good.c_str(), Path("link.csv").c_str()), 0);
  EXPECT_EQ(Import({"--force", good, "-o", Path("link.csv")}).code, 2);
  EXPECT_EQ(ReadFile("link.csv"), "Name\nAda\n");
}

TEST_F(RoundTripTest, NeverOverADataFileOpenInOrbdex) {
  WriteFile("good.csv", "Name\nAda\n");
  WriteFile("open.dat", DataFileBytes({Rec10({"mine"})}));
  FileSystem fs(DriveMap::FromEnvironment(), work_);
  DataFileLock lock(fs);
  ASSERT_TRUE(lock.Take(Path("open.dat")));
  Result r = Import({"--force", Path("good.csv"), "-o", Path("open.dat")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "orbdex-import: " + Path("open.dat") + " is open in Orbdex or another Orbdex tool\n");
  Result e = Export({"-o", Path("open.dat"), Path("open.dat")});
  EXPECT_EQ(e.code, 2);
  WriteFile("other.dat", DataFileBytes({}));
  e = Export({"-o", Path("open.dat"), Path("other.dat")});
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.err, "orbdex-export: " + Path("open.dat") + " is open in Orbdex or another Orbdex tool\n");
  EXPECT_EQ(ReadFile("open.dat"), DataFileBytes({Rec10({"mine"})}));
  lock.Release();
  EXPECT_EQ(Import({"--force", Path("good.csv"), "-o", Path("open.dat")}).code, 0);
}

}  // namespace
}  // namespace orbdex::test
