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

}  // namespace
}  // namespace orbdex::test
