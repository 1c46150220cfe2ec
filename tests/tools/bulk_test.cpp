// The tools take plain lines in bulk; every line the byte-by-byte way must
// give the same bytes, on files where the two ways take turns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/program.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

// Records mostly plain, now and then one that is not: a value too long,
// too few or too many separators, an empty line, a byte that is no
// printable ASCII, a quote, a backslash, a comma or semicolon, an LF or CR
// of its own; the lines ending in CR LF, or in LF (then now and then in
// CR LF too).
std::string Records(std::mt19937& rng, std::size_t count, bool lfEnds) {
  static const char kOdd[] = {'"', '\\', ',', ';', '\t', '\x81', '\x00', '\x7F', '\n', '\r', ' '};
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    const int odd = static_cast<int>(rng() % 25);
    const int pieces = odd == 0 ? static_cast<int>(rng() % 13) : 10;
    for (int p = 0; p < pieces; ++p) {
      if (p > 0) s += '\xFE';
      std::size_t len = odd == 1 && p == 2 ? 41 + rng() % 5 : rng() % 41;
      for (std::size_t k = 0; k < len; ++k) s += static_cast<char>('A' + rng() % 58 % 26);
      if (odd == 2 && p == 4) s += kOdd[rng() % sizeof kOdd];
    }
    s += lfEnds ? (rng() % 5 ? "\n" : "\r\n") : "\r\n";
  }
  return s;
}

// A LayoutHeader whose labels are long once written in UTF-8 (box-drawing
// bytes of code page 437, three bytes each), a quote among them: JSON's
// keys between the values then take whole blocks.
std::string LongLabelHeader() {
  std::string h;
  for (int k = 1; k <= 10; ++k)
    h += "10\xFE" + std::to_string(k + 3) +
         "\xFE"
         "1\xFE" +
         std::to_string(k + 3) + "\xFE" + std::string(12, '\xC4') + (k == 3 ? "\"" : "") + std::to_string(k) +
         ":\r\n";
  return h;
}

std::string LfHeader() {
  std::string h = DefaultHeader(), out;
  for (char c : h)
    if (c != '\r') out += c;
  return out;
}

TEST(BulkLines, TheToolsGiveWhatTheByteByteWayGives) {
  const std::string dir = ::testing::TempDir() + "bulk-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::mt19937 rng(41);
  tools::ToolHooks byteByByte;
  byteByByte.bulk = false;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool lfEnds = round % 2;
    // Past the read buffer's 64 KiB in most rounds.
    const std::size_t count = round < 2 ? 40 : 3000;
    std::string bytes = (lfEnds       ? LfHeader()
                         : round == 2 ? LongLabelHeader()
                                      : DefaultHeader()) +
                        Records(rng, count, lfEnds);
    if (round == 4)
      bytes +=
          "\x1A"
          "after the end";
    if (round == 5) bytes.pop_back();  // no line end at the end
    const std::string file = dir + "/r.dat";
    std::ofstream(file, std::ios::binary) << bytes;
    struct Run {
      const char* tool;
      std::vector<std::string> args;
    };
    const Run runs[] = {
        {"orbdex-check", {file}},
        {"orbdex-export", {file}},
        {"orbdex-export", {"--format", "csv", file}},
        {"orbdex-export", {"--format", "json", file}},
        {"orbdex-export", {"--format", "csv", "--encoding", "cp437", file}},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.tool + std::string(" ") + r.args.front());
      ToolRun fast = RunTool(r.tool, r.args), slow = RunTool(r.tool, r.args, "", byteByByte);
      EXPECT_EQ(fast.code, slow.code);
      EXPECT_EQ(fast.err, slow.err);
      ASSERT_EQ(fast.out, slow.out);
      // The files hold findings and values of every kind: both ways at work.
      if (std::string(r.tool) == "orbdex-check" && count > 40) {
        EXPECT_EQ(fast.code, 1);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// orbdex-check joins a record line cut by the read buffer's end with the
// start of the next buffer: lines plain and not, ending or starting at
// every place around the buffer's edge, give the findings of the
// byte-by-byte way, at the same line numbers; the file ending right after
// the cut line too, and standard input (which cannot go back).
TEST(BulkLines, CheckOfALineOverTheReadBuffersEdge) {
  const std::string dir = ::testing::TempDir() + "bulk-edge-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/r.dat";
  tools::ToolHooks byteByByte;
  byteByByte.bulk = false;
  const std::size_t kBuffer = 1 << 16;
  for (bool lfEnds : {false, true}) {
    const std::string end = lfEnds ? "\n" : "\r\n";
    const std::string header = lfEnds ? LfHeader() : DefaultHeader();
    const std::string plain =
        "Ada Hoare\xFELondon\xFE"
        "77716\xFE+44 20 0242\xFE"
        "112 Main\xFE\xFEnote\xFE\xFE\xFE";
    const std::vector<std::pair<const char*, std::string>> kinds = {
        {"plain", plain},
        {"ten separators", plain + "\xFE"},
        {"eight separators", plain.substr(0, plain.size() - 1)},
        {"a value of 41", std::string(41, 'v') + plain},
        {"a value of 40", std::string(40 - 9, 'v') + plain},
        {"a byte 26", "Ada\x1AHoare" + plain},
        {"an LF of its own", "Ada\nHoare" + plain},
        {"a CR of its own", "Ada\rHoare" + plain},
        {"an empty line", ""},
    };
    for (const auto& [name, line] : kinds) {
      // Where the line's last byte before its line end falls against the
      // buffer's edge: from before the line's start to past its end.
      const long long len = static_cast<long long>(line.size());
      for (long long edge : {-len - 3, -len - 1, -len, -len + 1, -len / 2, -3LL, -2LL, -1LL, 0LL, 1LL, 2LL}) {
        for (bool endsThere : {false, true}) {
          SCOPED_TRACE(std::string(name) + (lfEnds ? " LF" : " CR LF") + " edge " + std::to_string(edge) +
                       (endsThere ? " (the file ends there)" : ""));
          std::string bytes = header;
          const long long lineEndAt = static_cast<long long>(kBuffer) + edge;  // where its line end starts
          const long long want = lineEndAt - len;                              // where it starts
          while (static_cast<long long>(bytes.size()) + 60 + 20 < want) bytes += plain + "pad" + end;
          // One record to fill up to the line's start: 9 separators and
          // values of what is left.
          std::string fill(static_cast<std::size_t>(want - static_cast<long long>(bytes.size()) -
                                                    static_cast<long long>(end.size()) - 9),
                           'f');
          std::string filler;
          for (int p = 0; p < 10; ++p) {
            if (p > 0) filler += '\xFE';
            const std::size_t take = std::min<std::size_t>(fill.size(), 40);
            filler += fill.substr(0, take);
            fill.erase(0, take);
          }
          ASSERT_TRUE(fill.empty());
          bytes += filler + end + line + end;
          ASSERT_EQ(static_cast<long long>(bytes.size()) - static_cast<long long>(end.size()), lineEndAt);
          if (!endsThere)
            for (int k = 0; k < 200; ++k) bytes += plain + end;
          std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
          ToolRun fast = RunTool("orbdex-check", {file}),
                  slow = RunTool("orbdex-check", {file}, "", byteByByte);
          EXPECT_EQ(fast.code, slow.code);
          EXPECT_EQ(fast.err, slow.err);
          ASSERT_EQ(fast.out, slow.out);
          ToolRun piped = RunTool("orbdex-check", {"-"}, bytes);
          EXPECT_EQ(piped.code, slow.code);
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orbdex::test
