// Find's search where its text counts (within one of a line's first ten
// pieces, in its first 40 bytes), against a slow reference that splits
// every line: in parts of a file at once and in memory, at every scan
// level, with the text across block and part edges, in lines that began
// before a block, past the pieces that count, and across separators.

#include "platform/line_parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/lines.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

constexpr PiecesThatCount kValues{'\xFE', 10, 40};

bool FoldedAt(const std::string& bytes, std::size_t at, const std::string& text) {
  if (at + text.size() > bytes.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(bytes[at + i])) != static_cast<unsigned char>(text[i]))
      return false;
  return true;
}

// The reference: the first place from `from` (a line start) where the text
// lies wholly within one of a line's first ten pieces' first 40 bytes, line
// by line, by the line rule written out byte by byte; the line ends before
// that line, and where the last of them stands.
struct Ref {
  long long match = -1;
  std::int64_t terminators = 0;
  long long lastTerminator = -1;
};
Ref Reference(const std::string& bytes, std::size_t from, LineEnd kind, const std::string& text) {
  const char term = LineTerminator(kind);
  std::size_t textEnd = bytes.find('\x1A', from);
  if (textEnd == std::string::npos) textEnd = bytes.size();
  Ref r;
  std::size_t start = from;
  while (start < textEnd) {
    std::size_t end = bytes.find(term, start);
    const bool ended = end != std::string::npos && end < textEnd;
    if (!ended) end = textEnd;
    std::size_t contentEnd = end;  // an Lf file's CR before the LF is the line end's
    if (kind == LineEnd::Lf && ended && contentEnd > start && bytes[contentEnd - 1] == '\r') --contentEnd;
    // The pieces that count: [pieceStart, pieceStart + its first 40 bytes).
    std::vector<std::pair<std::size_t, std::size_t>> values;
    std::size_t p = start;
    for (int piece = 0; piece < 10 && p <= contentEnd; ++piece) {
      std::size_t q = p;
      while (q < contentEnd && bytes[q] != '\xFE') ++q;
      values.emplace_back(p, std::min(q, p + 40));
      if (q == contentEnd) break;
      p = q + 1;
    }
    for (std::size_t at = start; at < contentEnd; ++at)
      for (auto [b, e] : values)
        if (at >= b && at + text.size() <= e && FoldedAt(bytes, at, text)) {
          r.match = static_cast<long long>(at);
          return r;
        }
    if (!ended) break;
    ++r.terminators;
    r.lastTerminator = static_cast<long long>(end);
    start = end + 1;
    if (kind == LineEnd::Cr && start < textEnd && bytes[start] == '\n') ++start;
  }
  return r;
}

// Lines of pieces of every shape: short, exactly 40 bytes, longer, many
// pieces or few, CR LF, CR alone (LF alone and CR LF in an Lf file), with
// the text planted in one piece in `oneIn`: at the edges of where it counts
// (the piece's start, its last place within 40 bytes, the place after),
// anywhere, or split by a separator. `nowhereItCounts`: only where it does
// not (past the 40 bytes, the 11th piece on, split).
std::string RandomLines(std::mt19937& rng, std::size_t bytes, LineEnd kind, const std::string& text,
                        unsigned oneIn = 6, bool nowhereItCounts = false) {
  const std::size_t reach = 40 - text.size();
  std::string s;
  while (s.size() < bytes) {
    const int pieces = std::vector<int>{1, 3, 9, 10, 11, 12, 30}[rng() % 7];
    for (int k = 0; k < pieces; ++k) {
      if (k) s += '\xFE';
      std::size_t len = std::vector<std::size_t>{0, 3, 20, 35, 39, 40, 41, 45, 70, 300}[rng() % 10];
      std::string v(len, "abcxyz"[rng() % 6]);
      if (rng() % oneIn == 0) {
        std::size_t at = std::vector<std::size_t>{0, reach, reach + 1, rng() % 60}[rng() % 4];
        if (nowhereItCounts && k < 10) at = reach + 1 + rng() % 30;
        if (v.size() < at) v.resize(at, 'p');
        std::string t = text;
        if (rng() % 2)  // in small letters
          for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (rng() % 5 == 0) t.insert(1 + rng() % (t.size() - 1 + (t.size() == 1)), "\xFE");  // split
        v.insert(at, t);
      }
      s += v;
    }
    if (kind == LineEnd::Cr)
      s += rng() % 4 ? "\r\n" : "\r";
    else
      s += rng() % 3 ? "\n" : "\r\n";
  }
  return s;
}

class LinePartsTest : public ProgramTest {
 protected:
  // FindInParts over the bytes, written to a file.
  PartsFound InParts(const std::string& bytes, long long from, LineEnd kind, const std::string& text,
                     int count) {
    WriteFile("p.bin", bytes);
    const int fd = ::open(Path("p.bin").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const PartsFound f = FindInParts(fd, from, static_cast<long long>(bytes.size()), kind, FoldedSearch(text),
                                     kValues, count, [] {});
    ::close(fd);
    return f;
  }
  void ExpectAsTheReference(const std::string& bytes, std::size_t from, LineEnd kind, const std::string& text,
                            int count) {
    SCOPED_TRACE("in " + std::to_string(count) + " parts from " + std::to_string(from));
    const Ref want = Reference(bytes, from, kind, text);
    const PartsFound got = InParts(bytes, static_cast<long long>(from), kind, text, count);
    EXPECT_EQ(got.err, 0);
    EXPECT_EQ(got.match, want.match);
    if (want.match >= 0) {
      EXPECT_EQ(got.terminators, want.terminators);
      EXPECT_EQ(got.lastTerminator, want.lastTerminator);
    }
  }
};

// Random lines, in any number of parts, from the start and from a line in
// the middle: the place found is the reference's.
TEST_F(LinePartsTest, TheSearchInPartsFindsWhereTheTextCounts) {
  std::mt19937 rng(61);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const LineEnd kind = round % 2 ? LineEnd::Lf : LineEnd::Cr;
    const std::string text = round % 3 ? "NEEDLE" : "X";
    // The text often (found in the first part), seldom (in any part, or
    // in none), or everywhere but where it counts, and where it counts in
    // the last line (or not).
    std::string bytes;
    if (round < 8) {
      bytes = RandomLines(rng, 200000 + rng() % 400000, kind, text);
    } else if (round < 16) {
      bytes = RandomLines(rng, 200000 + rng() % 400000, kind, text, 3000 + rng() % 20000);
    } else {
      bytes = RandomLines(rng, 200000 + rng() % 400000, kind, text, 3, true);
      if (round % 3) bytes += "a\xFE" + text + (kind == LineEnd::Cr ? "\r" : "\n");
    }
    // From a line start in the first half (after a line end and its LF).
    std::size_t from = 0;
    if (round % 4 >= 2) {
      from = bytes.find(LineTerminator(kind), rng() % (bytes.size() / 2)) + 1;
      if (kind == LineEnd::Cr && bytes[from] == '\n') ++from;
    }
    for (int count : {1, 2, 3, 4, 7}) ExpectAsTheReference(bytes, from, kind, text, count);
  }
}

// The places where a part or a block ends: the text that counts straddles
// a part's end, or a block's (a block is 128 KiB of its part), or stands
// right after one in a line that began before it, in a piece that counts
// or past the tenth; lines before it hold the text only where it does not
// count (past 40 bytes of a piece, after the tenth piece, across a
// separator).
TEST_F(LinePartsTest, TheTextAcrossAPartOrABlockEdge) {
  const std::size_t kBlock = 1 << 17;
  // Lines that hold the text only where it does not count, up to `upTo`.
  auto filler = [](std::size_t upTo) {
    std::string s;
    for (int i = 0; s.size() + 200 < upTo; ++i) {
      switch (i % 3) {
        case 0: s += std::string(45, 'p') + "NEEDLE\xFEv\r\n"; break;  // past byte 40
        case 1:
          s += "a\xFE"
               "b\xFE"
               "c\xFE"
               "d\xFE"
               "e\xFE"
               "f\xFE"
               "g\xFE"
               "h\xFE"
               "i\xFE"
               "j\xFENEEDLE\r\n";
          break;  // the 11th piece
        default:
          s += "NEE\xFE"
               "DLE\r\n";
          break;  // across a separator
      }
    }
    return s + std::string(upTo - s.size() - 2, 'f') + "\r\n";
  };
  struct Case {
    const char* name;
    std::size_t edge;  // where the part or block ends
    int count;
    std::string atEdge;  // the bytes that stand across it, from edge - before
    std::size_t before;
    bool found;  // whether the text at the edge counts
  };
  const std::size_t size = 4 * kBlock;
  const Case cases[] = {
      {"the text across a block's end", kBlock, 1, "x\xFEqNEEDLEq\r\n", 6, true},
      {"the text across a part's end", size / 2, 2, "x\xFEqNEEDLEq\r\n", 5, true},
      {"the text right after a block's end, its line begun before", 2 * kBlock, 1,
       std::string(30, 'a') + "\xFE"
                              "bb\xFENEEDLE\r\n",
       34, true},
      {"the 11th piece right after a block's end, its line begun before", 2 * kBlock, 1,
       "a\xFE"
       "b\xFE"
       "c\xFE"
       "d\xFE"
       "e\xFE"
       "f\xFE"
       "g\xFE"
       "h\xFE"
       "i\xFE"
       "j\xFENEEDLE\r\n",
       20, false},
      {"past 40 bytes right after a part's end, its line begun before", size / 3, 3,
       std::string(44, 'a') + "NEEDLE\r\n", 30, false},
      {"the text right after a part's end, its line begun long before", size / 2, 2,
       std::string(70000, 'a') + "\xFENEEDLE\r\n", 70000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = filler(c.edge - c.before);
    bytes += c.atEdge;
    const std::string last =
        "last\xFE"
        "a real NEEDLE\r\n";
    bytes += filler(size - bytes.size() - last.size());
    bytes += last;
    ASSERT_EQ(bytes.size(), size);
    ASSERT_LT(bytes.find("NEEDLE", c.edge - c.before), c.edge + 64) << "the text stands at the edge";
    ASSERT_EQ(Reference(bytes, 0, LineEnd::Cr, "NEEDLE").match >= 0, true);
    const long long wantAt =
        static_cast<long long>(c.found ? bytes.find("NEEDLE", c.edge - c.before) : bytes.rfind("NEEDLE"));
    ASSERT_EQ(Reference(bytes, 0, LineEnd::Cr, "NEEDLE").match, wantAt);
    ExpectAsTheReference(bytes, 0, LineEnd::Cr, "NEEDLE", c.count);
  }
}

// In memory, every scan level gives what the byte-by-byte one gives: the
// place, the line ends before it, and a match whose line began before the
// bytes given.
TEST_F(LinePartsTest, EveryScanLevelAgreesWithTheByteByByteOne) {
  std::mt19937 rng(62);
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    const LineEnd kind = round % 2 ? LineEnd::Lf : LineEnd::Cr;
    const std::string text =
        std::vector<std::string>{"NEEDLE", "X", "AB", std::string(40, 'A'), "Q\x1A"}[rng() % 5];
    std::string bytes = RandomLines(rng, 500 + rng() % 4000, kind, text);
    if (rng() % 5 == 0) bytes.insert(rng() % bytes.size(), "\x1A");
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    const bool atStart = rng() % 2;
    const char* from = b + (atStart ? 0 : rng() % bytes.size());
    const char* own = from + rng() % (e - from + 1);
    const bool passing = rng() % 4 == 0;
    const FoldedSearch search(text);
    bool bytewisePassing = passing;
    const CountingFound want = scan_at::FirstCountingIn(ScanLevel::Bytewise, search, b, from, own, e, atStart,
                                                        kind, kValues, &bytewisePassing);
    for (ScanLevel level : {ScanLevel::Sse2, ScanLevel::Avx2}) {
      if (level > BestScanLevel()) continue;
      bool levelPassing = passing;
      const CountingFound got =
          scan_at::FirstCountingIn(level, search, b, from, own, e, atStart, kind, kValues, &levelPassing);
      EXPECT_EQ(got.match, want.match) << static_cast<int>(level);
      EXPECT_EQ(got.end, want.end) << static_cast<int>(level);
      EXPECT_EQ(got.counted, want.counted) << static_cast<int>(level);
      EXPECT_EQ(got.needEarlier, want.needEarlier) << static_cast<int>(level);
      // A place past the pieces that count starts passing its line, the
      // text there or not: a level that looks at such places first may
      // know that where the byte-by-byte one, which looks at matches only,
      // does not yet.
      EXPECT_TRUE(levelPassing == bytewisePassing || levelPassing) << static_cast<int>(level);
    }
    // From a line start, with nothing to pass, the first place that counts
    // is the reference's.
    if (atStart && !passing && own == e) {
      const Ref ref = Reference(bytes, 0, kind, text);
      EXPECT_EQ(want.match ? want.match - b : -1, ref.match);
      if (ref.match >= 0) {
        EXPECT_EQ(static_cast<std::int64_t>(want.counted), ref.terminators);
      }
    }
  }
}

}  // namespace
}  // namespace orbdex::test
