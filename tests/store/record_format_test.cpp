// The one record format against a slow, obviously correct reference, and
// every fast path of the program and the tools against the same reference,
// on random files (buffer edges included).

#include "store/record_format.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "platform/byte_scan.h"
#include "platform/line_parts.h"
#include "store/datafile.h"
#include "store/positions.h"
#include "support/program.h"
#include "tools/check.h"
#include "tools/export.h"

namespace orbdex::test {
namespace {

// ---- The reference: byte by byte, the rule as written.

std::vector<std::string> RefFields(const std::string& line, char sep = '\xFE') {
  std::vector<std::string> f(10);
  std::size_t piece = 0;
  for (char c : line) {
    if (c == sep) {
      ++piece;
    } else if (piece < 10 && f[piece].size() < 40) {
      f[piece].push_back(c);
    }
  }
  return f;
}

std::vector<std::string> Values(const FieldValues& v) {
  std::vector<std::string> out;
  for (int k = 1; k <= 10; ++k) out.push_back(v[k].str());
  return out;
}

std::string UpperCaseForTest(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string RefRecordLine(const std::vector<std::string>& f) {
  std::string s;
  for (int k = 0; k < 10; ++k) s += (k ? "\xFE" : "") + f[k];
  return s;
}

// ---- Random files: well-formed records of awkward shapes, or any bytes.

std::string RandomValue(std::mt19937& rng) {
  static const char* const kShapes[] = {"", "a", "Smith, John", "x\ny", "\x82\xE9\x81", "e\x1A"};
  switch (rng() % 8) {
    case 0: return std::string(40, 'v');
    case 1: return std::string(41, 'w');
    case 2: return std::string(1 + rng() % 120, 'q');
    default: {
      std::string v = kShapes[rng() % 5];  // the Ctrl-Z shape only on purpose, below
      return v;
    }
  }
}

std::string RandomLine(std::mt19937& rng) {
  int seps = std::vector<int>{0, 9, 9, 9, 9, 100, 3, 12}[rng() % 8];
  std::string line;
  for (int i = 0; i <= seps; ++i) line += (i ? "\xFE" : "") + RandomValue(rng);
  return line;
}

std::string LineEnd(std::mt19937& rng) {
  return std::vector<const char*>{"\r\n", "\r\n", "\r\n", "\r"}[rng() % 4];
}

// A DataFile whose lines are all lines of the reference.
std::string RandomDataFile(std::mt19937& rng, std::size_t records, bool awkward) {
  std::string s = DefaultHeader();
  for (std::size_t i = 0; i < records; ++i) {
    s += (awkward && rng() % 20 == 0) ? std::string() : RandomLine(rng);
    s += awkward ? LineEnd(rng) : "\r\n";
  }
  if (awkward && rng() % 3 == 0) s += RandomLine(rng);  // a last line without its end
  if (awkward && rng() % 4 == 0) s += "\x1A" + RandomLine(rng) + "\r\n";
  return s;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  static const char kBytes[] = {'a', '\r', '\n', '\x1A', '\xFE', 'b', '\r', '\n'};
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(rng() % 3 ? 'x' : kBytes[rng() % 8]);
  return s;
}

// Find's forward pass for `text` from record `from` up to `last`, a record
// passing when any of its values holds the text: its number, or 0.
std::int64_t FindInAnyValue(DataFile& data, std::int64_t from, std::int64_t last, const char* text,
                            FieldValues* out) {
  const FoldedSearch search(text);
  return data.FindForward(
      from, last, search,
      [&search](const FieldValues& v) {
        for (int k = 1; k <= 10; ++k)
          if (search.In(v[k])) return true;
        return false;
      },
      out);
}

class RecordFormatTest : public ProgramTest {
 protected:
};

TEST(RecordFormat, OneLineInMemoryMatchesTheReference) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string line = round % 3 ? RandomLine(rng) : RandomBytes(rng, rng() % 200);
    if (line.find('\r') != std::string::npos) line = line.substr(0, line.find('\r'));
    SCOPED_TRACE(round);
    std::vector<std::string> want = RefFields(line);
    FieldValues got;
    SplitFields(line, &got);
    ASSERT_EQ(Values(got), want);
    for (int k = 1; k <= 10; ++k) ASSERT_EQ(std::string(FieldOf(line, k)), want[k - 1]) << k;
    std::string normal;
    AppendRecordLineOf(line, &normal);
    ASSERT_EQ(normal, RefRecordLine(want));
    ASSERT_EQ(RecordLine(got), normal);
    // Plain lines are exactly those that are their own record line, less
    // the separators they lack.
    bool plain = IsPlainRecordLine(line);
    std::size_t seps = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\xFE'));
    bool cut = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i)
      if (i == line.size() || line[i] == '\xFE') {
        cut = cut || i - start > 40;
        start = i + 1;
      }
    ASSERT_EQ(plain, seps < 10 && !cut);
  }
}

TEST_F(RecordFormatTest, LinesOfAFileMatchTheReference) {
  std::mt19937 rng(12);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Small files of any bytes, and large ones that cross many buffer edges.
    std::string bytes = round < 300   ? RandomBytes(rng, rng() % 300)
                        : round < 390 ? RandomDataFile(rng, rng() % 40, true)
                                      : RandomDataFile(rng, 3000 + rng() % 3000, true);
    WriteFile("f.dat", bytes);
    std::vector<std::string> want = ReferenceLines(bytes);

    TextFile a(Fs());
    ASSERT_TRUE(a.OpenRead("f.dat"));
    ASSERT_EQ(CountLines(a), static_cast<std::int64_t>(want.size()));

    std::vector<std::string> each;
    ForEachLine(TextPart(bytes), LineEnd::Cr, [&each](std::string_view line) {
      each.emplace_back(line);
      return true;
    });
    ASSERT_EQ(each, want);

    // Every line read as fields, whole from the buffer where it lies there.
    TextFile b(Fs());
    ASSERT_TRUE(b.OpenRead("f.dat"));
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_TRUE(LineFollows(b)) << i;
      std::string_view line;
      FieldValues f;
      if (i % 2 && TakeBufferedLine(b, &line)) {
        ASSERT_EQ(std::string(line), want[i]) << i;
      } else {
        ReadFields(b, &f);
        ASSERT_EQ(Values(f), RefFields(want[i])) << i;
      }
    }
    ASSERT_FALSE(LineFollows(b));

    // Skipping lands where reading does.
    std::int64_t n = static_cast<std::int64_t>(rng() % (want.size() + 2));
    TextFile c(Fs());
    ASSERT_TRUE(c.OpenRead("f.dat"));
    ASSERT_EQ(SkipLines(c, n), std::min<std::int64_t>(n, static_cast<std::int64_t>(want.size())));
    if (n < static_cast<std::int64_t>(want.size())) {
      FieldValues f;
      ReadFields(c, &f);
      ASSERT_EQ(Values(f), RefFields(want[static_cast<std::size_t>(n)]));
    } else {
      ASSERT_FALSE(LineFollows(c));
    }
  }
}

TEST_F(RecordFormatTest, LineScanHoldsNothingOfALongLine) {
  // A line of 50 MB: its pieces arrive in pieces, and only what is kept is held.
  std::string big = DefaultHeader() + std::string(50 << 20, 'z') + "\xFE" + "tail\r\n";
  WriteFile("big.dat", big);
  TextFile f(Fs());
  ASSERT_TRUE(f.OpenRead("big.dat"));
  SkipLines(f, 10);
  std::size_t calls = 0, bytes0 = 0, largest = 0;
  ScannedLine s = ScanLinePieces(f, kFieldSeparator, [&](std::size_t piece, std::string_view b) {
    ++calls;
    largest = std::max(largest, b.size());
    if (piece == 0) bytes0 += b.size();
  });
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.pieces, 2u);
  EXPECT_EQ(bytes0, std::size_t{50} << 20);
  EXPECT_LE(largest, std::size_t{1} << 16);
  EXPECT_GT(calls, 100u);
  EXPECT_FALSE(LineFollows(f));
}

// ---- The store on its own, no console: counting, reading by number, Find,
// the sort's lines, and the rewrites.

TEST_F(RecordFormatTest, TheStoreAgreesWithTheReference) {
  std::mt19937 rng(13);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, round < 50 ? rng() % 30 : 2000 + rng() % 2000, true);
    WriteFile("s.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::vector<std::string> records(lines.begin() + 10, lines.end());

    DataFile data(Fs());
    ASSERT_EQ(data.Open("s.dat"), 0);
    ASSERT_EQ(data.recordCount(), static_cast<std::int64_t>(records.size()));
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(LayoutLine(data.layout()[k]), LayoutLine(DefaultFieldLayout(k)));

    // Records by number, in any order, forwards and back.
    for (int i = 0; i < 40 && !records.empty(); ++i) {
      std::int64_t n = 1 + static_cast<std::int64_t>(rng() % records.size());
      FieldValues f;
      data.Read(n, &f);
      ASSERT_EQ(Values(f), RefFields(records[static_cast<std::size_t>(n - 1)])) << n;
    }

    // Find: the first record after `from` holding the text in a value.
    for (const char* text : {"SMITH", "Q", "V\xFE", "ZZZ", "\x82"}) {
      std::int64_t from = records.empty() ? 0 : static_cast<std::int64_t>(rng() % records.size());
      std::int64_t want = 0;
      for (std::size_t i = static_cast<std::size_t>(from); i < records.size() && !want; ++i)
        for (const std::string& v : RefFields(records[i]))
          if (UpperCaseForTest(v).find(text) != std::string::npos) want = static_cast<std::int64_t>(i + 1);
      FieldValues f;
      if (from >= 1) data.Read(from, &f);  // as Browse leaves it; from 0 the store finds its place
      std::string t = text;
      std::int64_t got = data.FindForward(
          from, static_cast<std::int64_t>(records.size()),
          [&t](const char* b, const char* e) -> const char* {
            for (const char* p = b; p + t.size() <= e; ++p)
              if (UpperCaseForTest(std::string(p, t.size())) == t) return p;
            return nullptr;
          },
          [&t](const FieldValues& v) {
            for (int k = 1; k <= 10; ++k)
              if (UpperCaseForTest(v[k].str()).find(t) != std::string::npos) return true;
            return false;
          },
          &f);
      ASSERT_EQ(got, want) << text << " from " << from;
    }

    // The sort's view of the records.
    MappedRecords mapped = data.MapRecords();
    ASSERT_EQ(mapped.lines.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(std::string(mapped.lines[i]), records[i]);
  }
}

// The sort's index of a large file is found in parts at once: cut
// anywhere, even between a CR and its LF or inside the LayoutHeader, the
// parts give the lines one pass gives, for either line end.
TEST(RecordFormat, TheLineIndexInPartsIsTheLinesOfTheText) {
  std::mt19937 rng(31);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, round < 100 ? rng() % 12 : rng() % 400, true);
    const orbdex::LineEnd kind = round % 2 ? orbdex::LineEnd::Lf : orbdex::LineEnd::Cr;
    if (kind == orbdex::LineEnd::Lf)
      for (char& c : bytes)
        if (c == '\r' && rng() % 2) c = '\n';
    const std::string_view text = TextPart(bytes);
    std::vector<std::string_view> want;
    std::size_t skipped = 0;
    ForEachLine(text, kind, [&](std::string_view line) {
      if (skipped++ >= static_cast<std::size_t>(kLayoutLines)) want.push_back(line);
      return true;
    });
    for (unsigned parts : {1u, 2u, 3u, 5u, 8u, 64u}) {
      SCOPED_TRACE(parts);
      const LineIndex index = IndexLines(text, kind, parts);
      ASSERT_EQ(index.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(index[i], want[i]) << i;
        ASSERT_EQ(index.Start(i), want[i].data()) << i;
      }
    }
  }
}

TEST_F(RecordFormatTest, RewritesCopyEveryLineButTheOneDropped) {
  std::mt19937 rng(14);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, 1 + rng() % 30, true);
    WriteFile("r.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::vector<std::string> records(lines.begin() + 10, lines.end());
    DataFile data(Fs());
    ASSERT_EQ(data.Open("r.dat"), 0);
    std::int64_t drop = static_cast<std::int64_t>(rng() % (records.size() + 1));
    FieldValues add;
    add[1] = "added";
    Layout layout = DefaultLayout();
    layout[3].name = "Three:";
    data.Rewrite(layout, drop, round % 2 ? &add : nullptr);
    std::string want;
    for (int k = 1; k <= 10; ++k) want += LayoutLine(layout[k]) + "\r\n";
    for (std::size_t i = 0; i < records.size(); ++i)
      if (static_cast<std::int64_t>(i + 1) != drop) want += records[i] + "\r\n";
    if (round % 2) want += RecordLine(add) + "\r\n";
    ASSERT_EQ(ReadFile("r.dat"), want);
    ASSERT_EQ(data.recordCount(), static_cast<std::int64_t>(ReferenceLines(want).size()) - 10);
    FieldValues f;
    data.Read(1, &f);  // open again, after the LayoutHeader
  }
}

TEST_F(RecordFormatTest, OpenAnswersWithResultCodes) {
  DataFile data(Fs());
  EXPECT_EQ(data.Open("missing.dat"), 2);
  EXPECT_EQ(data.Open("nofolder/x.dat"), 3);
  WriteFile("short.dat", "a\r\nb\r\n");
  EXPECT_EQ(data.Open("short.dat"), kNotADataFile);
  EXPECT_FALSE(data.IsOpen());
  WriteFile("ok.dat", DefaultHeader());
  EXPECT_EQ(data.Open("ok.dat"), 0);
  EXPECT_EQ(data.recordCount(), 0);
  FieldValues f;
  data.Read(1, &f);  // past the end: ten empty values
  EXPECT_EQ(Values(f), std::vector<std::string>(10));
}

// ---- The tools and the tab import read as the reference does.

TEST_F(RecordFormatTest, ExportAndCheckAgreeWithTheReference) {
  std::mt19937 rng(15);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, round < 25 ? rng() % 30 : 3000, true);
    WriteFile("x.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::string want;
    for (std::size_t i = 10; i < lines.size(); ++i) {
      std::vector<std::string> f = RefFields(lines[i]);
      for (int k = 0; k < 10; ++k) {
        for (char& c : f[k])
          if (c == '\t' || c == '\n') c = ' ';
        want += (k ? "\t" : "") + f[k];
      }
      want += "\n";
    }
    std::ostringstream out, err;
    ASSERT_EQ(ExportMain({"--encoding", "cp437", Path("x.dat")}, out, err), 0) << err.str();
    ASSERT_EQ(out.str(), want);

    // orbdex-check names exactly the record lines without nine separators.
    std::ostringstream cout, cerr;
    CheckMain({Path("x.dat")}, cout, cerr);
    for (std::size_t i = 10; i < lines.size(); ++i) {
      std::size_t seps = static_cast<std::size_t>(std::count(lines[i].begin(), lines[i].end(), '\xFE'));
      std::string finding = Path("x.dat") + ":" + std::to_string(i + 1) + ": record with " +
                            std::to_string(seps) + " separators";
      bool named = cout.str().find(finding) != std::string::npos;
      ASSERT_EQ(named, seps != 9 && !lines[i].empty()) << finding;
    }
  }
}

TEST_F(RecordFormatTest, TheTabImportSplitsAsTheReference) {
  std::mt19937 rng(16);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Tab lines end with CR LF, CR or LF; a line may be longer than a buffer.
    std::string tab;
    std::vector<std::vector<std::string>> want;
    std::size_t n = round < 10 ? rng() % 20 : 3000;
    for (std::size_t i = 0; i < n; ++i) {
      std::string line;
      int tabs = std::vector<int>{0, 9, 9, 3, 15}[rng() % 5];
      for (int t = 0; t <= tabs; ++t) {
        std::string v = RandomValue(rng);
        for (char& c : v)
          if (c == '\n' || c == '\x1A') c = '-';
        line += (t ? "\t" : "") + v;
      }
      if (round == 11 && i == 5) line += std::string(200000, 'L');
      // An empty line ended by LF right after a CR would be one CR LF.
      std::string end = std::vector<const char*>{"\r\n", "\r", "\n"}[rng() % 3];
      if (line.empty() && !tab.empty() && tab.back() == '\r') end = "\r\n";
      tab += line + end;
      want.push_back(RefFields(line, '\t'));
    }
    WriteFile("in.txt", tab);
    std::remove(Path("out.dat").c_str());
    WriteEnv("d.dat");
    WriteFile("d.dat", DefaultHeader());
    Run(Keys().F(5).F(5).Text("in.txt").Enter().Text("out.dat").Enter());
    std::vector<std::string> got = ReferenceLines(ReadFile("out.dat"));
    for (std::size_t i = 0; i < want.size() && i + 10 < got.size(); ++i)
      ASSERT_EQ(RefFields(got[i + 10]), want[i]) << i;
    ASSERT_EQ(got.size(), want.size() + 10);
  }
}

// ---- The bulk scans, at every level this processor runs (a level wider
// than it has runs as the widest it has), against the rule written out.

const ScanLevel kLevels[] = {ScanLevel::Bytewise, ScanLevel::Sse2, ScanLevel::Avx2};

// Bytes with all the ones the scans look for, in runs long and short, so
// that vectors of 16, 32 and 64 bytes meet them at every place.
std::string ScanBytes(std::mt19937& rng, std::size_t n) {
  static const char kAwkward[] = {'\r', '\n', '\x1A', '\xFE', ',', '"', '\t',
                                  'a',  'Z',  '\x7F', '\x1F', ' ', '~'};
  std::string s;
  const int density = 2 + static_cast<int>(rng() % 40);  // one awkward byte in so many
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(rng() % density ? static_cast<char>('a' + rng() % 26) : kAwkward[rng() % sizeof kAwkward]);
  return s;
}

TEST(ByteScan, EveryLevelMatchesTheRule) {
  std::mt19937 rng(21);
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    const std::string bytes = ScanBytes(rng, rng() % (round % 10 ? 300 : 5000));
    // A range that starts and ends anywhere.
    const std::size_t from = bytes.empty() ? 0 : rng() % std::min<std::size_t>(bytes.size(), 70);
    const char* b = bytes.data() + from;
    const char* e = bytes.data() + bytes.size();
    const std::string_view v(b, static_cast<std::size_t>(e - b));
    const std::size_t n = 1 + rng() % 40;

    // The rule.
    const std::size_t count = static_cast<std::size_t>(std::count(v.begin(), v.end(), '\r'));
    std::size_t passEnd = v.size(), passed = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\x1A') {
        passEnd = i;
        break;
      }
      if (v[i] == '\r' && ++passed == n) {
        passEnd = i + 1;
        break;
      }
    }
    std::size_t bare = v.size();
    for (std::size_t i = 0; i + 1 < v.size() && bare == v.size(); ++i)
      if (v[i] == '\r' && v[i + 1] != '\n') bare = i;
    std::vector<std::uint32_t> seps;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] == '\xFE') seps.push_back(static_cast<std::uint32_t>(i));
    const std::size_t maxSeps = rng() % 12, maxPiece = rng() % 50;
    int plain = seps.size() <= maxSeps ? static_cast<int>(seps.size()) : -1;
    for (std::size_t i = 0, start = 0; i <= seps.size() && plain >= 0; ++i) {
      std::size_t end = i < seps.size() ? seps[i] : v.size();
      if (end - start > maxPiece) plain = -1;
      start = end + 1;
    }
    const char refused = rng() % 2 ? ',' : '\0';
    bool copyOk = true;
    std::string copied;
    for (char c : v) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '\xFE') {
        copied.push_back('\t');
      } else if (c == refused || c == '"' || u < 0x20 || u > 0x7E) {
        copyOk = false;
        break;
      } else {
        copied.push_back(c);
      }
    }

    for (ScanLevel level : kLevels) {
      SCOPED_TRACE(static_cast<int>(level));
      ASSERT_EQ(scan_at::CountByte(level, b, e, '\r'), count);
      BytePass pass = scan_at::PassBytes(level, b, e, '\r', n, '\x1A');
      ASSERT_EQ(static_cast<std::size_t>(pass.end - b), passEnd);
      ASSERT_EQ(pass.passed, passed);
      const char* bareAt = scan_at::FindBareCr(level, b, e);
      ASSERT_EQ(bareAt ? static_cast<std::size_t>(bareAt - b) : v.size(), bare);
      std::vector<std::uint32_t> found(seps.size() + 1);
      const std::size_t max = rng() % (seps.size() + 2);
      std::size_t got = scan_at::FindBytes(level, b, e, '\xFE', found.data(), max);
      ASSERT_EQ(got, std::min(max, seps.size()));
      ASSERT_TRUE(std::equal(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(got), seps.begin()));
      ASSERT_EQ(scan_at::PlainSeparators(level, b, e, '\xFE', static_cast<int>(maxSeps), maxPiece), plain);
      std::string out(v.size(), '?');
      bool ok = scan_at::CopyPlain(level, b, e, '\xFE', '\t', refused, '"', out.data());
      ASSERT_EQ(ok, copyOk);
      if (ok) {
        ASSERT_EQ(out, copied);
      }
    }
  }
}

TEST(ByteScan, TheSearchCountsWhatItPasses) {
  std::mt19937 rng(22);
  const char* texts[] = {"A",
                         "AB",
                         "ZZ",
                         "A\r",
                         "\xFE"
                         "A",
                         "AZA",
                         "A\x1A"
                         "A",
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = ScanBytes(rng, rng() % (round % 10 ? 400 : 6000));
    // Now and then the text itself, in either case.
    const std::string text = texts[rng() % 8];
    if (rng() % 3 == 0 && !bytes.empty()) {
      std::string t = text;
      for (char& c : t)
        if (c >= 'A' && c <= 'Z' && rng() % 2) c = static_cast<char>(c + 32);
      bytes.insert(rng() % bytes.size(), t);
    }
    const FoldedSearch search(text);
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    // The rule: the first place before the first byte 26 where the whole
    // text stands, folded; the CRs before the end.
    std::size_t stop = bytes.find('\x1A');
    if (stop == std::string::npos) stop = bytes.size();
    std::size_t match = std::string::npos;
    for (std::size_t i = 0; i + text.size() <= stop && match == std::string::npos; ++i)
      if (UpperCaseForTest(bytes.substr(i, text.size())) == text) match = i;
    const std::size_t end = match != std::string::npos ? match : stop;
    const std::size_t counted = static_cast<std::size_t>(std::count(b, b + end, '\r'));
    for (ScanLevel level : kLevels) {
      SCOPED_TRACE(static_cast<int>(level));
      FoldedSearch::Found f = scan_at::FirstInCounting(level, search, b, e, '\r', '\x1A');
      ASSERT_EQ(f.match ? static_cast<std::size_t>(f.match - b) : std::string::npos, match);
      ASSERT_EQ(static_cast<std::size_t>(f.end - b), end);
      ASSERT_EQ(f.counted, counted);
    }
  }
}

// ---- Lines copied in bulk, and the store's fast paths on files larger
// than a read buffer.

TEST_F(RecordFormatTest, CopyLinesMatchesTheReference) {
  std::mt19937 rng(23);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    std::string bytes =
        round < 60 ? RandomBytes(rng, rng() % 400) : RandomDataFile(rng, 3000 + rng() % 3000, true);
    // CRs alone and byte 26 at buffer edges too.
    if (round % 4 == 1 && bytes.size() > 70000) bytes[65535] = '\r', bytes[65536] = 'x';
    if (round % 8 == 3 && bytes.size() > 140000) bytes[131071] = '\x1A';
    WriteFile("c.dat", bytes);
    const std::vector<std::string> want = ReferenceLines(bytes);
    const std::int64_t n = static_cast<std::int64_t>(rng() % (want.size() + 3));
    TextFile in(Fs()), out(Fs());
    ASSERT_TRUE(in.OpenRead("c.dat"));
    ASSERT_TRUE(out.Create("copy.dat"));
    const std::int64_t copied = CopyLines(in, out, n);
    // What follows is where the copy stopped.
    const bool more = LineFollows(in);
    FieldValues next;
    if (more) ReadFields(in, &next);
    out.Close();
    const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(n), want.size());
    ASSERT_EQ(copied, static_cast<std::int64_t>(expected));
    std::string joined;
    for (std::size_t i = 0; i < expected; ++i) joined += want[i] + "\r\n";
    ASSERT_TRUE(ReadFile("copy.dat") == joined);
    ASSERT_EQ(more, expected < want.size());
    if (more) {
      ASSERT_EQ(Values(next), RefFields(want[expected]));
    }
  }
}

TEST_F(RecordFormatTest, LargeRewritesCopyEveryLineButTheOneDropped) {
  std::mt19937 rng(24);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, 4000 + rng() % 4000, true);
    WriteFile("r.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::vector<std::string> records(lines.begin() + 10, lines.end());
    DataFile data(Fs());
    ASSERT_EQ(data.Open("r.dat"), 0);
    std::int64_t drop = round == 0 ? 1 : static_cast<std::int64_t>(rng() % (records.size() + 1));
    data.Rewrite(DefaultLayout(), drop, nullptr);
    std::string want = DefaultHeader();
    for (std::size_t i = 0; i < records.size(); ++i)
      if (static_cast<std::int64_t>(i + 1) != drop) want += records[i] + "\r\n";
    ASSERT_TRUE(ReadFile("r.dat") == want);
    ASSERT_EQ(data.recordCount(), static_cast<std::int64_t>(records.size()) - (drop >= 1 ? 1 : 0));
  }
}

TEST_F(RecordFormatTest, FindWithTheTextSearchAgreesWithTheReference) {
  std::mt19937 rng(25);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, round < 30 ? rng() % 30 : 3000 + rng() % 3000, true);
    WriteFile("s.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::vector<std::string> records(lines.begin() + 10, lines.end());
    DataFile data(Fs());
    ASSERT_EQ(data.Open("s.dat"), 0);
    for (const char* text : {"SMITH", "Q", "V\xFE", "ZZZ", "\x82", "WWWW"}) {
      std::int64_t from = records.empty() ? 0 : static_cast<std::int64_t>(rng() % records.size());
      std::int64_t last = static_cast<std::int64_t>(records.size()) - (round % 3 == 0 ? rng() % 5 : 0);
      std::int64_t want = 0;
      for (std::int64_t i = from; i < last && !want; ++i)
        for (const std::string& v : RefFields(records[static_cast<std::size_t>(i)]))
          if (UpperCaseForTest(v).find(text) != std::string::npos) want = i + 1;
      FieldValues f;
      if (from >= 1) data.Read(from, &f);
      std::int64_t got = FindInAnyValue(data, from, last, text, &f);
      ASSERT_EQ(got, want) << text << " from " << from << " to " << last;
      if (got) {
        ASSERT_EQ(Values(f), RefFields(records[static_cast<std::size_t>(got - 1)]));
      }
    }
  }
}

// A Find with far to go looks in parts at once: on large files of awkward
// shapes (empty lines, CR alone, an unended last line, a Ctrl-Z), with the
// text in any part, across a part's or a block's edge, spanning two values
// (found there and tested false, so the search goes on), after the last
// record asked for or after a Ctrl-Z, it finds what reading line by line
// finds.
TEST_F(RecordFormatTest, FindInPartsAgreesWithTheReference) {
  std::mt19937 rng(27);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, 150000, true);
    // Texts planted all over: within a value, and across a separator.
    for (int i = 0; i < 40; ++i) {
      const std::size_t at = DefaultHeader().size() + rng() % (bytes.size() - DefaultHeader().size());
      bytes.insert(at, i % 2 ? "NEEDLE"
                             : "NEE\xFE"
                               "DLE");
    }
    if (round == 1) bytes.insert(bytes.size() * 2 / 3, "\x1A");
    ASSERT_GE(static_cast<long long>(bytes.size()), LinePositions::kPartsFrom);
    WriteFile("big.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::vector<std::string> records(lines.begin() + 10, lines.end());
    DataFile data(Fs());
    ASSERT_EQ(data.Open("big.dat"), 0);
    ASSERT_EQ(data.recordCount(), static_cast<std::int64_t>(records.size()));
    // Each record's values in capitals, kept apart by a byte no text holds.
    std::vector<std::string> upper;
    for (const std::string& r : records) {
      upper.emplace_back();
      for (const std::string& v : RefFields(r)) upper.back() += UpperCaseForTest(v) + '\x01';
    }
    for (int query = 0; query < 12; ++query) {
      const char* text = query % 3 == 0 ? "NEEDLE" : query % 3 == 1 ? "DLE" : "ZZZQQQ";
      std::int64_t from = query < 2 ? 0 : static_cast<std::int64_t>(rng() % (records.size() / 2));
      std::int64_t last = static_cast<std::int64_t>(records.size()) -
                          (query % 4 == 3 ? static_cast<std::int64_t>(rng() % records.size()) : 0);
      std::int64_t want = 0;
      for (std::int64_t i = from; i < last && !want; ++i)
        if (upper[static_cast<std::size_t>(i)].find(text) != std::string::npos) want = i + 1;
      FieldValues f;
      if (from >= 1) data.Read(from, &f);
      std::int64_t got = FindInAnyValue(data, from, last, text, &f);
      ASSERT_EQ(got, want) << text << " from " << from << " to " << last;
      if (got) {
        ASSERT_EQ(Values(f), RefFields(records[static_cast<std::size_t>(got - 1)]));
      }
      // Reading on from what was found shows the records that follow it.
      if (got && got < data.recordCount()) {
        data.Read(got + 1, &f);
        ASSERT_EQ(Values(f), RefFields(records[static_cast<std::size_t>(got)]));
      }
    }
  }
}

// The read buffer's edge where Find counts most easily wrong: a line end
// in its last byte (its LF in the next buffer, or none), the text across it.
TEST_F(RecordFormatTest, FindCountsLinesAcrossTheBufferEdge) {
  const struct {
    const char* name;
    std::string atEdge;  // the bytes from 65535 on, ending the line there
  } cases[] = {
      {"CR LF across the edge", "\r\n"},
      {"CR alone in the last byte", "\r"},
      {"the text across the edge",
       "NEE"
       "DLE\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    std::string bytes = DefaultHeader();
    while (bytes.size() < 65535 - 150) {
      records.push_back("record" + std::to_string(records.size()));
      bytes += records.back() + "\r\n";
    }
    // A line of short values up to the edge (its last value holds the
    // start of the text in the last case).
    std::string edge;
    const std::size_t before = c.atEdge[0] == 'N' ? 3 : 0;
    while (bytes.size() + edge.size() + before < 65535) edge += edge.size() % 32 == 31 ? '\xFE' : 'f';
    edge += c.atEdge.substr(0, c.atEdge.find('\r'));
    records.push_back(edge);
    bytes += edge + c.atEdge.substr(c.atEdge.find('\r'));
    for (int i = 0; i < 3000; ++i) {
      records.push_back(i == 2000 ? "a\xFE"
                                    "NEEDLE"
                                  : "after" + std::to_string(i));
      bytes += records.back() + "\r\n";
    }
    ASSERT_EQ(ReferenceLines(bytes).size(), records.size() + 10);
    WriteFile("edge.dat", bytes);
    std::int64_t want = 0;
    for (std::size_t i = 0; i < records.size() && !want; ++i)
      for (const std::string& v : RefFields(records[i]))
        if (v.find("NEEDLE") != std::string::npos) want = static_cast<std::int64_t>(i + 1);
    ASSERT_NE(want, 0);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("edge.dat"), 0);
    FieldValues f;
    std::int64_t got = FindInAnyValue(data, 0, data.recordCount(), "NEEDLE", &f);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Values(f), RefFields(records[static_cast<std::size_t>(want - 1)]));
  }
}

// Find's worst case: every line holds the text, but where it does not count
// (past a value's 40 bytes, after the tenth value, split by a separator),
// and one line near the end holds it in a value: serially and in parts, CR
// and LF files, the record found is that one, and no other record is read
// and tested (the others are passed where the text is looked for, each
// once), but those at the read buffer's edges line by line. The line that
// counts stands across the read buffer's edge, or across the edge of the
// second part.
TEST_F(RecordFormatTest, FindPassesTheLinesThatHoldTheTextOnlyWhereItDoesNotCount) {
  const std::string kUncounted[] = {
      std::string(45, 'p') + "NEEDLE\xFEv",  // past byte 40
      "a\xFE"
      "b\xFE"
      "c\xFE"
      "d\xFE"
      "e\xFE"
      "f\xFE"
      "g\xFE"
      "h\xFE"
      "i\xFE"
      "j\xFENEEDLE",  // the 11th value
      "x\xFENEE\xFE"
      "DLE",                                           // split
      "q\xFEq\xFE" + std::string(60, 'r') + "needle",  // small letters, past 40
  };
  struct Case {
    const char* name;
    bool lf;
    std::size_t records;
    long long edge;  // where the record that counts stands across (0: near the end)
  };
  const long long header = static_cast<long long>(DefaultHeader().size());
  const int parts = LinePartsToUse();
  const long long partsSize = 10 << 20;
  const Case cases[] = {
      {"line by line", false, 3000, 0},
      {"line by line, LF", true, 3000, 0},
      {"line by line, across the read buffer's edge", false, 3000, 65536},
      {"in parts", false, 200000, 0},
      {"in parts, LF", true, 200000, 0},
      {"in parts, across the second part's edge", false, 200000,
       parts > 1 ? header + (partsSize - header) / parts : 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string end = c.lf ? "\n" : "\r\n";
    std::string bytes = c.lf ? DefaultLfHeader() : DefaultHeader();
    const bool inParts = c.records > 100000;
    std::int64_t want = 0;
    const std::string counts = "a\xFEqqNEEDLEqq";
    for (std::size_t i = 0;; ++i) {
      // The record that counts: across the edge, or the last but two.
      const bool edgeHere = c.edge > 0 && static_cast<long long>(bytes.size() + 200) > c.edge && !want;
      if (edgeHere) {
        // "NEEDLE" from 3 bytes before the edge on.
        const long long fill = c.edge - 7 - static_cast<long long>(end.size() + bytes.size());
        bytes += std::string(static_cast<std::size_t>(fill), 'f') + end;
        want = static_cast<std::int64_t>(i) + 2;
        bytes += counts + end;
      } else if (c.edge == 0 && i + 3 == (inParts ? 0 : c.records)) {
        want = static_cast<std::int64_t>(i) + 1;
        bytes += counts + end;
      } else {
        bytes += kUncounted[i % 4] + end;
      }
      if (inParts ? static_cast<long long>(bytes.size()) >= partsSize : i + 1 >= c.records) break;
    }
    if (inParts && c.edge == 0) {
      want = static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), end.back())) - 10 + 1;
      bytes += counts + end;
      for (int k = 0; k < 2; ++k) bytes += kUncounted[k] + end;
    }
    ASSERT_NE(want, 0);
    ASSERT_EQ(static_cast<long long>(bytes.size()) >= LinePositions::kPartsFrom, inParts);
    if (c.edge > 0) {
      const std::size_t at = bytes.find("NEEDLE", static_cast<std::size_t>(c.edge) - 16);
      ASSERT_LT(static_cast<long long>(at), c.edge);
      ASSERT_GT(static_cast<long long>(at + 6), c.edge) << "the text stands across the edge";
    }
    WriteFile("u.dat", bytes);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("u.dat"), 0);
    const FoldedSearch search("NEEDLE");
    int tested = 0;
    FieldValues f;
    const std::int64_t got = data.FindForward(
        0, data.recordCount(), search,
        [&](const FieldValues& v) {
          ++tested;
          for (int k = 1; k <= 10; ++k)
            if (search.In(v[k])) return true;
          return false;
        },
        &f);
    EXPECT_EQ(got, want);
    EXPECT_EQ(f[2].str(), "qqNEEDLEqq");
    // In parts, only that record; line by line, that record and those at
    // the read buffer's edges, where the text might stand across the edge.
    EXPECT_LE(tested, inParts ? 1 : 1 + static_cast<int>(bytes.size() >> 16)) << "records read and tested";
  }
}

TEST_F(RecordFormatTest, CsvExportMatchesTheReference) {
  std::mt19937 rng(26);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, round < 10 ? rng() % 30 : 3000, true);
    WriteFile("x.dat", bytes);
    std::vector<std::string> lines = ReferenceLines(bytes);
    std::string want = "Field 1,Field 2,Field 3,Field 4,Field 5,Field 6,Field 7,Field 8,Field 9,Field10\r\n";
    for (std::size_t i = 10; i < lines.size(); ++i) {
      std::vector<std::string> f = RefFields(lines[i]);
      for (int k = 0; k < 10; ++k) {
        const std::string& v = f[static_cast<std::size_t>(k)];
        std::string q;
        for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        want += (k ? "," : "") + (v.find_first_of(",\"\r\n") != std::string::npos ? "\"" + q + "\"" : q);
      }
      want += "\r\n";
    }
    std::ostringstream out, err;
    ASSERT_EQ(ExportMain({"--format", "csv", "--encoding", "cp437", Path("x.dat")}, out, err), 0)
        << err.str();
    ASSERT_TRUE(out.str() == want);
  }
}

}  // namespace
}  // namespace orbdex::test
