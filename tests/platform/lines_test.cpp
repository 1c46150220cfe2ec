// The line walker for each kind of line end against the rule written out
// byte by byte, on random files that put CRs and LFs at every buffer edge:
// counting, passing, copying, lines in memory, lines piece by piece, whole
// lines from the buffer, and TextFile's own line reading.

#include "platform/lines.h"

#include <random>

#include "store/record_format.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

struct RefLine {
  std::string bytes;  // the line without its line end
  std::string end;    // its line end as it stands ("" for an unended last line)
};

// The rule as written, a byte at a time.
std::vector<RefLine> RefLinesOf(const std::string& file, LineEnd kind) {
  std::string text = file.substr(0, file.find('\x1A'));
  std::vector<RefLine> lines;
  RefLine line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ends = c == '\n' ? kind != LineEnd::Cr : c == '\r' && kind != LineEnd::Lf;
    if (!ends) {
      line.bytes.push_back(c);
      continue;
    }
    line.end = std::string(1, c);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') line.end += text[++i];
    if (kind == LineEnd::Lf && !line.bytes.empty() && line.bytes.back() == '\r') {
      line.bytes.pop_back();
      line.end = "\r\n";
    }
    lines.push_back(line);
    line = RefLine{};
  }
  if (!line.bytes.empty()) lines.push_back(line);
  return lines;
}

// What copying the first n lines writes.
std::string RefCopy(const std::vector<RefLine>& lines, std::size_t n, LineEnd kind) {
  std::string out;
  for (std::size_t i = 0; i < n && i < lines.size(); ++i) {
    const RefLine& l = lines[i];
    out += l.bytes;
    if (l.end.empty())
      out += kind == LineEnd::Lf ? "\n" : "\r\n";
    else if (kind == LineEnd::Cr)
      out += "\r\n";  // a CR alone gets its LF
    else
      out += l.end;
  }
  return out;
}

std::string RandomText(std::mt19937& rng, std::size_t n) {
  static const char kBytes[] = {'\r', '\n', '\r', '\n', '\xFE', '\t', '\x1A', 'b'};
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned r = rng() % 16;
    // A byte 26 only now and then, so that most files have many lines.
    char c = r < 10 ? 'x' : kBytes[rng() % (rng() % 50 ? 6 : 8)];
    s.push_back(c);
  }
  return s;
}

class LinesTest : public ProgramTest {
 protected:
  std::unique_ptr<TextFile> Open(const std::string& name, LineEnd kind) {
    auto f = std::make_unique<TextFile>(Fs());
    f->SetLineEnd(kind);
    EXPECT_TRUE(f->OpenRead(name));
    return f;
  }
};

TEST_F(LinesTest, EveryReaderFollowsTheRuleOfItsLineEnd) {
  std::mt19937 rng(41);
  for (LineEnd kind : {LineEnd::Cr, LineEnd::Lf, LineEnd::Any}) {
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " round " << round);
      // Small files, and files that cross the 64 KiB read buffer's edges.
      std::string bytes = RandomText(rng, round < 90 ? rng() % 200 : 150000 + rng() % 100000);
      WriteFile("f.txt", bytes);
      const std::vector<RefLine> want = RefLinesOf(bytes, kind);
      const std::int64_t total = static_cast<std::int64_t>(want.size());

      ASSERT_EQ(CountLines(*Open("f.txt", kind)), total);

      std::vector<std::string> inMemory;
      ForEachLine(TextPart(bytes), kind, [&](std::string_view l) {
        inMemory.emplace_back(l);
        return true;
      });
      ASSERT_EQ(inMemory.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(inMemory[i], want[i].bytes) << i;

      // Line by line: whole from the buffer, piece by piece, or by ReadLine,
      // in turn, each landing where the next one starts.
      auto f = Open("f.txt", kind);
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(LineFollows(*f)) << i;
        std::string_view whole;
        std::string got;
        if (i % 3 == 0 && TakeBufferedLine(*f, &whole)) {
          got = whole;
        } else if (i % 3 == 1) {
          ScannedLine s = ScanLinePieces(*f, '\xFE', [&](std::size_t piece, std::string_view b) {
            while (std::count(got.begin(), got.end(), '\xFE') < static_cast<long>(piece)) got += '\xFE';
            got += b;
          });
          while (std::count(got.begin(), got.end(), '\xFE') + 1 < static_cast<long>(s.pieces)) got += '\xFE';
          ASSERT_EQ(s.ended, !want[i].end.empty()) << i;
        } else {
          got = f->ReadLine(1 << 20);
        }
        ASSERT_EQ(got, want[i].bytes) << i;
      }
      ASSERT_FALSE(LineFollows(*f));

      // Skipping lands where reading does; copying writes what the rule
      // says, and the rest copies on from there.
      std::int64_t n = static_cast<std::int64_t>(rng() % (want.size() + 2));
      auto s = Open("f.txt", kind);
      ASSERT_EQ(SkipLines(*s, n), std::min(n, total));
      if (n < total) {
        ASSERT_EQ(s->ReadLine(1 << 20), want[static_cast<std::size_t>(n)].bytes);
      }

      auto in = Open("f.txt", kind);
      {
        TextFile out(Fs());
        ASSERT_TRUE(out.Create("copy.txt"));
        ASSERT_EQ(CopyLines(*in, out, n), std::min(n, total));
        ASSERT_EQ(CopyLines(*in, out, INT64_MAX), total - std::min(n, total));
        out.Close();
      }
      ASSERT_EQ(ReadFile("copy.txt"), RefCopy(want, want.size(), kind));
    }
  }
}

TEST_F(LinesTest, ACrAtTheBufferEdgeBelongsToTheLineEndOfAnLfFile) {
  // The CR is the read buffer's last byte and its LF the next buffer's
  // first, for each way of reading a line.
  const std::size_t edge = 1 << 16;
  std::string bytes = std::string(edge - 1, 'a') + "\r\nb\r\n";
  WriteFile("edge.txt", bytes);
  {
    auto f = Open("edge.txt", LineEnd::Lf);
    EXPECT_EQ(f->ReadLine(1 << 20), std::string(edge - 1, 'a'));
    EXPECT_EQ(f->ReadLine(10), "b");
  }
  {
    auto f = Open("edge.txt", LineEnd::Lf);
    std::size_t got = 0;
    bool cr = false;
    ScanLinePieces(*f, '\xFE', [&](std::size_t, std::string_view b) {
      got += b.size();
      cr = cr || b.find('\r') != std::string_view::npos;
    });
    EXPECT_EQ(got, edge - 1);
    EXPECT_FALSE(cr);
    EXPECT_EQ(f->ReadLine(10), "b");
  }
  {
    auto f = Open("edge.txt", LineEnd::Lf);
    EXPECT_EQ(CountLines(*f), 2);
  }
  // The same bytes as a Cr file: the LF belongs to the CR's line end.
  auto f = Open("edge.txt", LineEnd::Cr);
  EXPECT_EQ(CountLines(*f), 2);
}

}  // namespace
}  // namespace orbdex::test
