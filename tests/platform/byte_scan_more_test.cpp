#include "platform/byte_scan_more.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orbdex {
namespace {

const ScanLevel kLevels[] = {ScanLevel::Bytewise, ScanLevel::Sse2, ScanLevel::Avx2};

// The levels this processor runs, narrowest first.
std::vector<ScanLevel> Levels() {
  std::vector<ScanLevel> levels;
  for (ScanLevel level : kLevels)
    if (level <= BestScanLevel()) levels.push_back(level);
  return levels;
}

// The rule, line by line: how many whole lines from the start are plain,
// and where the run ends.
PlainRun Rule(std::string_view v, char sep, int seps, std::size_t maxPiece, bool lfEnds) {
  std::size_t at = 0, lines = 0;
  for (;;) {
    const std::size_t t = v.find(lfEnds ? '\n' : '\r', at);
    if (t == std::string_view::npos) break;
    std::size_t bodyEnd = t, next = t + 1;
    if (lfEnds && t > at && v[t - 1] == '\r') bodyEnd = t - 1;
    if (!lfEnds) {
      if (t + 1 == v.size()) break;  // its LF may follow
      if (v[t + 1] == '\n') next = t + 2;
    }
    std::string_view body = v.substr(at, bodyEnd - at);
    if (body.find('\x1A') != std::string_view::npos ||
        body.find(lfEnds ? '\r' : '\n') != std::string_view::npos)
      break;
    int n = 0;
    bool fits = true;
    for (std::size_t from = 0;;) {
      std::size_t s = body.find(sep, from);
      std::size_t end = s == std::string_view::npos ? body.size() : s;
      fits = fits && end - from <= maxPiece;
      if (s == std::string_view::npos) break;
      ++n;
      from = s + 1;
    }
    if (!fits || n != seps) break;
    at = next;
    ++lines;
  }
  return {v.data() + at, lines};
}

// Lines mostly plain, now and then one that is not, with line ends of
// either kind and pieces near the longest allowed.
std::string Lines(std::mt19937& rng, bool lfEnds, std::size_t count, std::size_t maxPiece) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    const int odd = static_cast<int>(rng() % 12);
    const int pieces = odd == 0 ? static_cast<int>(rng() % 12) + 1 : 10;
    for (int p = 0; p < pieces; ++p) {
      if (p > 0) s += '\xFE';
      std::size_t len =
          rng() % 3 == 0 ? maxPiece - std::min<std::size_t>(maxPiece, rng() % 3) : rng() % (maxPiece + 1);
      if (odd == 1 && p == 3) len = maxPiece + 1;
      for (std::size_t k = 0; k < len; ++k) s += static_cast<char>('a' + rng() % 26);
    }
    if (odd == 2 && !s.empty())
      s.insert(s.size() - rng() % std::min<std::size_t>(s.size(), 5), 1, "\r\n\x1A"[rng() % 3]);
    s += rng() % 8 == 0 ? (lfEnds ? "\n" : "\r") : (lfEnds ? (rng() % 2 ? "\r\n" : "\n") : "\r\n");
  }
  return s;
}

TEST(PlainLines, EveryLevelMatchesTheRule) {
  std::mt19937 rng(31);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const bool lfEnds = round % 2;
    const std::size_t maxPiece = round % 3 == 0 ? 40 : rng() % 62;
    const std::string bytes = Lines(rng, lfEnds, 1 + rng() % (round % 10 ? 8 : 60), maxPiece);
    // A range that starts at a line and ends anywhere, the line ends of
    // either kind cut between their bytes.
    const std::size_t cut = rng() % 3 ? bytes.size() : rng() % (bytes.size() + 1);
    const char* b = bytes.data();
    const char* e = b + cut;
    const PlainRun want = Rule(std::string_view(b, cut), '\xFE', 9, maxPiece, lfEnds);
    for (ScanLevel level : Levels()) {
      SCOPED_TRACE(ScanLevelName(level));
      const PlainRun got = scan_at::PassPlainLines(level, b, e, '\xFE', 9, maxPiece, lfEnds);
      ASSERT_EQ(got.end - b, want.end - b);
      ASSERT_EQ(got.lines, want.lines);
    }
  }
}

// The places where a vector scan's blocks meet: a line end split over two
// blocks, a piece running over one, a byte 26 among plain lines.
TEST(PlainLines, BlockEdges) {
  const std::string rec = std::string(40, 'x') + std::string(9, '\xFE');  // 49 bytes
  struct Case {
    const char* name;
    std::string bytes;
    bool lfEnds;
  };
  std::vector<Case> cases;
  for (std::size_t pad = 0; pad < 70; ++pad) {
    std::string line = std::string(pad % 41, 'a') + std::string(9, '\xFE') + std::string(pad / 41 * 10, 'b');
    cases.push_back({"CR LF at every offset", line + "\r\n" + rec + "\r\n" + rec + "\r\n", false});
    cases.push_back({"LF at every offset", line + "\r\n" + rec + "\n" + rec + "\r\n", true});
    cases.push_back(
        {"a long piece over the block's edge", line + "\r\n" + rec + std::string(pad, 'z') + "\r\n", false});
    cases.push_back({"a byte 26 after plain lines", line + "\r\n" + rec + "\r\n\x1A" + rec + "\r\n", false});
    cases.push_back({"an LF of its own", rec + "\r\n" + line + "\n" + rec + "\r\n", false});
    cases.push_back({"a CR of its own", rec + "\n" + line + "\r" + rec + "\n", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* b = c.bytes.data();
    const char* e = b + c.bytes.size();
    const PlainRun want = Rule(c.bytes, '\xFE', 9, 40, c.lfEnds);
    for (ScanLevel level : Levels()) {
      SCOPED_TRACE(ScanLevelName(level));
      const PlainRun got = scan_at::PassPlainLines(level, b, e, '\xFE', 9, 40, c.lfEnds);
      ASSERT_EQ(got.end - b, want.end - b);
      ASSERT_EQ(got.lines, want.lines);
    }
  }
}

void ExpectEveryWay(std::string_view bytes, std::size_t cut, std::size_t maxPiece, bool lfEnds,
                    int seps = 9) {
  const char* b = bytes.data();
  const PlainRun want = Rule(bytes.substr(0, cut), '\xFE', seps, maxPiece, lfEnds);
  for (ScanLevel level : Levels()) {
    SCOPED_TRACE(ScanLevelName(level));
    const PlainRun got = scan_at::PassPlainLines(level, b, b + cut, '\xFE', seps, maxPiece, lfEnds);
    ASSERT_EQ(got.end - b, want.end - b);
    ASSERT_EQ(got.lines, want.lines);
  }
}

// Plain lines of every length a block may hold: several line ends in a
// block, pieces of up to maxPiece bytes over the blocks' edges.
std::string PlainRunOfLines(std::mt19937& rng, bool lfEnds, std::size_t bytes, std::size_t maxPiece,
                            int seps = 9) {
  std::string s;
  while (s.size() < bytes) {
    // Now and then a line of empty or short pieces (several line ends in
    // a block), or of pieces near the longest; mostly any length.
    const int shape = std::min(static_cast<int>(rng() % 16), 3);  // 0: all empty, 1: short, 2: long, 3: any
    for (int p = 0; p <= seps; ++p) {
      if (p > 0) s += '\xFE';
      const std::size_t len = shape == 0   ? 0
                              : shape == 1 ? rng() % 4
                              : shape == 2 ? maxPiece - std::min<std::size_t>(maxPiece, rng() % 3)
                                           : rng() % (maxPiece + 1);
      for (std::size_t k = 0; k < len; ++k) {
        char c = static_cast<char>(rng() % 256);
        while (c == '\xFE' || c == '\r' || c == '\n' || c == 26) c = static_cast<char>(rng() % 256);
        s += c;
      }
    }
    s += lfEnds ? (rng() % 40 == 0 ? "\r\n" : "\n") : (rng() % 6 == 0 ? "\r" : "\r\n");
  }
  return s;
}

// Long runs of plain lines with bytes of every value, with a fault or two
// put in anywhere: each way stops at the same line as byte by byte, at
// any end of the range.
TEST(PlainLines, EveryWayStopsAtTheSameLineInLongRuns) {
  std::mt19937 rng(33);
  const char kFaults[] = {'\xFE', '\r', '\n', '\x1A', 'x', '\0', '\xFF'};
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const bool lfEnds = round % 2;
    const std::size_t maxPiece = round % 3 == 0 ? 40 : round % 3 == 1 ? 32 + rng() % 31 : rng() % 63;
    std::string bytes = PlainRunOfLines(rng, lfEnds, 300 + rng() % (round % 4 ? 3000 : 12000), maxPiece);
    const int faults = static_cast<int>(rng() % 3);
    for (int f = 0; f < faults; ++f) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 5) {
        case 0: bytes[at] = kFaults[rng() % sizeof kFaults]; break;
        case 1: bytes[at] = static_cast<char>(rng() % 256); break;
        case 2: bytes.insert(at, 1, kFaults[rng() % sizeof kFaults]); break;
        case 3: {  // a line of more separators than a group of blocks holds
          std::string line;
          for (int p = 0; p < 30; ++p) line += std::string(std::min<std::size_t>(20, maxPiece), 'w') + '\xFE';
          bytes.insert(at, line);
          break;
        }
        case 4: bytes.erase(at, 1); break;
      }
    }
    const std::size_t cut = rng() % 2 ? bytes.size() : rng() % (bytes.size() + 1);
    ExpectEveryWay(bytes, cut, maxPiece, lfEnds);
  }
}

// A piece of exactly maxPiece bytes, and one of maxPiece + 1, starting at
// every place of a block, after and before plain lines enough for whole
// groups of blocks; and every end of the range over a line
// end's bytes.
TEST(PlainLines, PiecesAndLineEndsAtEveryPlaceOfABlock) {
  std::mt19937 rng(34);
  for (bool lfEnds : {false, true}) {
    for (std::size_t maxPiece : {std::size_t{32}, std::size_t{40}, std::size_t{62}}) {
      SCOPED_TRACE(maxPiece);
      const std::string before = PlainRunOfLines(rng, lfEnds, 4300, maxPiece);
      for (std::size_t shift = 0; shift < 128; ++shift) {
        for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
          SCOPED_TRACE(shift);
          // A line of 9 + shift bytes before the one with the piece.
          std::string line;
          for (std::size_t p = 0, left = shift; p < 10; ++p) {
            if (p > 0) line += '\xFE';
            const std::size_t len = std::min(left, maxPiece);
            line.append(len, static_cast<char>('a' + p));
            left -= len;
          }
          const std::string longPiece(maxPiece + extra, 'L');
          const std::string end = lfEnds ? "\n" : "\r\n";
          std::string bytes = before + line + end + longPiece + std::string(9, '\xFE') + end +
                              PlainRunOfLines(rng, lfEnds, 4500, maxPiece);
          ExpectEveryWay(bytes, bytes.size(), maxPiece, lfEnds);
          // The range ends inside, or right after, the line with the piece.
          const std::size_t pieceLine = before.size() + line.size() + end.size();
          for (std::size_t cut = pieceLine + maxPiece; cut <= pieceLine + maxPiece + 12; ++cut)
            ExpectEveryWay(bytes, std::min(cut, bytes.size()), maxPiece, lfEnds);
        }
      }
    }
  }
}

// A fault at every place around where the quick way's groups of blocks
// meet: the run stops at the line it is in, also where that line began in
// the group before.
TEST(PlainLines, AFaultWhereBlocksOfTheQuickWaysMeet) {
  std::mt19937 rng(36);
  const char kFaults[] = {'\xFE', '\x1A', '\n', '\r', 'x'};
  for (bool lfEnds : {false, true}) {
    const std::string bytes = PlainRunOfLines(rng, lfEnds, 9000, 40);
    for (std::size_t edge : {std::size_t{256}, std::size_t{4096}, std::size_t{8192}}) {
      for (std::size_t at = edge - 100; at < edge + 100; ++at) {
        SCOPED_TRACE(at);
        std::string faulty = bytes;
        faulty[at] = kFaults[at % sizeof kFaults];
        ExpectEveryWay(faulty, faulty.size(), 40, lfEnds);
      }
    }
  }
}

// Plain lines of 59 bytes and more (no more than two line ends in a
// block), the last ending at `at` (its line end's first byte there).
std::string PlainLinesUpTo(std::mt19937& rng, bool lfEnds, std::size_t at, std::size_t maxPiece) {
  std::string s;
  while (at - s.size() > 9 + 10 * maxPiece) {
    for (int p = 0; p < 10; ++p) {
      if (p > 0) s += '\xFE';
      for (std::size_t k = 5 + rng() % 16; k > 0; --k) s += static_cast<char>('a' + rng() % 26);
    }
    s += lfEnds ? "\n" : "\r\n";
  }
  // The last line: what is left, spread over its ten pieces.
  std::size_t left = at - s.size() - 9;
  for (int p = 0; p < 10; ++p) {
    if (p > 0) s += '\xFE';
    const std::size_t take = std::min(left, maxPiece);
    s.append(take, static_cast<char>('b' + p));
    left -= take;
  }
  EXPECT_EQ(s.size(), at);
  return s;
}

// Where the quick way finds something unusual in the middle of a group,
// the careful way takes over with what the quick way knew at the group's
// start: the line being read, the last bound, and whether a
// CR ended the block before them (its LF first in the next). A fault at
// every place after a line end or a piece of maxPiece bytes that meets
// such a start.
TEST(PlainLines, WhatTheQuickWaysHandOnToTheCarefulOne) {
  std::mt19937 rng(37);
  for (bool lfEnds : {false, true}) {
    const std::string end = lfEnds ? "\n" : "\r\n";
    for (std::size_t edge = 4096 + 512; edge < 8192; edge += 512) {
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(std::to_string(edge) + " kind " + std::to_string(kind));
        // 0: a line end's first byte last in the block before; 1: first in
        // the block; 2: a piece of 40 bytes over the edge.
        std::string bytes = PlainLinesUpTo(rng, lfEnds,
                                           kind == 0   ? edge - 1
                                           : kind == 1 ? edge
                                                       : edge - 20,
                                           40);
        if (kind == 2) {
          bytes += end + std::string(40, 'L') + std::string(9, '\xFE');
        }
        bytes += end;
        bytes += PlainRunOfLines(rng, lfEnds, 9000 - bytes.size(), 40);
        for (std::size_t at = edge + 1; at < edge + 300; at += kind == 2 ? 1 : 3) {
          SCOPED_TRACE(at);
          std::string faulty = bytes;
          faulty[at] = at % 2 ? '\x1A' : '\xFE';
          ExpectEveryWay(faulty, faulty.size(), 40, lfEnds);
        }
      }
    }
  }
}

// Lines of ten empty or short values, three and more in a block: a
// separator too many or too few in any of them.
TEST(PlainLines, ShortLinesWithASeparatorTooManyOrTooFew) {
  std::mt19937 rng(38);
  for (bool lfEnds : {false, true}) {
    std::string bytes;
    while (bytes.size() < 9000) {
      for (int p = 0; p < 10; ++p) {
        if (p > 0) bytes += '\xFE';
        bytes.append(rng() % 3, 'a');
      }
      bytes += lfEnds ? "\n" : "\r\n";
    }
    for (std::size_t at = 4000; at < 5200; at += 5) {
      SCOPED_TRACE(at);
      std::string faulty = bytes;
      if (at % 2)
        faulty.insert(at, 1, '\xFE');
      else if (faulty[at] == '\xFE')
        faulty.erase(at, 1);
      else
        continue;
      ExpectEveryWay(faulty, faulty.size(), 40, lfEnds);
    }
  }
}

// Other counts of separators: the quick way holds each line end's count of
// separators to the one asked for.
TEST(PlainLines, OtherCountsOfSeparators) {
  std::mt19937 rng(35);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const bool lfEnds = round % 2;
    const int seps = static_cast<int>(rng() % 70);
    const std::size_t maxPiece = 32 + rng() % 31;
    std::string bytes = PlainRunOfLines(rng, lfEnds, 500 + rng() % 9000, maxPiece, seps);
    if (rng() % 2) bytes[rng() % bytes.size()] = '\xFE';
    ExpectEveryWay(bytes, bytes.size(), maxPiece, lfEnds, seps);
  }
}

TEST(PlainAscii, EveryLevelMatchesTheRule) {
  std::mt19937 rng(32);
  static const char kOdd[] = {'\x1F', '\x7F', '\x80', '\xFF', '\r', '\n', ':', '"', '\\', ';', ' ', '~'};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    const std::size_t n = rng() % 70, density = 2 + rng() % 60;
    for (std::size_t i = 0; i < n; ++i)
      bytes += rng() % density ? static_cast<char>(' ' + rng() % 95) : kOdd[rng() % sizeof kOdd];
    const char stopA = round % 2 ? ':' : '\\', stopB = round % 3 ? '"' : ';';
    std::size_t want = 0;
    while (want < bytes.size() && bytes[want] >= 0x20 && bytes[want] <= 0x7E && bytes[want] != stopA &&
           bytes[want] != stopB)
      ++want;
    for (ScanLevel level : kLevels) {
      SCOPED_TRACE(static_cast<int>(level));
      ASSERT_EQ(scan_at::PlainAsciiLength(level, bytes.data(), bytes.data() + bytes.size(), stopA, stopB),
                want);
    }
  }
}

}  // namespace
}  // namespace orbdex
