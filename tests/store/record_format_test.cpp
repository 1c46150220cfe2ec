// The one record format against a slow, obviously correct reference, and
// every fast path of the program and the tools against the same reference,
// on random files (buffer edges included).

#include "store/record_format.h"

#include <random>
#include <sstream>

#include "store/datafile.h"
#include "support/program.h"
#include "tools/check.h"
#include "tools/export.h"

namespace orbdex::test {
namespace {

// ---- The reference: byte by byte, the rule as written.

std::vector<std::string> RefLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(bytes[i]);
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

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

class RecordFormatTest : public ProgramTest {
 protected:
  FileSystem& Fs() {
    if (!fs_) fs_ = std::make_unique<FileSystem>(DriveMap{}, work_);
    return *fs_;
  }
  std::unique_ptr<FileSystem> fs_;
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
    std::vector<std::string> want = RefLines(bytes);

    TextFile a(Fs());
    ASSERT_TRUE(a.OpenRead("f.dat"));
    ASSERT_EQ(CountLines(a), static_cast<std::int64_t>(want.size()));

    std::vector<std::string> each;
    ForEachLine(TextPart(bytes), [&each](std::string_view line) {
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
  ScannedLine s = ScanLinePieces(f, kFieldSeparator, false, [&](std::size_t piece, std::string_view b) {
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
    std::vector<std::string> lines = RefLines(bytes);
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

TEST_F(RecordFormatTest, RewritesCopyEveryLineButTheOneDropped) {
  std::mt19937 rng(14);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomDataFile(rng, 1 + rng() % 30, true);
    WriteFile("r.dat", bytes);
    std::vector<std::string> lines = RefLines(bytes);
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
    ASSERT_EQ(data.recordCount(), static_cast<std::int64_t>(RefLines(want).size()) - 10);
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
    std::vector<std::string> lines = RefLines(bytes);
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
    std::vector<std::string> got = RefLines(ReadFile("out.dat"));
    for (std::size_t i = 0; i < want.size() && i + 10 < got.size(); ++i)
      ASSERT_EQ(RefFields(got[i + 10]), want[i]) << i;
    ASSERT_EQ(got.size(), want.size() + 10);
  }
}

}  // namespace
}  // namespace orbdex::test
