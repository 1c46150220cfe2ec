#include "platform/byte_scan_more.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orbdex {
namespace {

const ScanLevel kLevels[] = {ScanLevel::Bytewise, ScanLevel::Sse2, ScanLevel::Avx2};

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
    for (ScanLevel level : kLevels) {
      SCOPED_TRACE(static_cast<int>(level));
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
    for (ScanLevel level : kLevels) {
      SCOPED_TRACE(static_cast<int>(level));
      const PlainRun got = scan_at::PassPlainLines(level, b, e, '\xFE', 9, 40, c.lfEnds);
      ASSERT_EQ(got.end - b, want.end - b);
      ASSERT_EQ(got.lines, want.lines);
    }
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
