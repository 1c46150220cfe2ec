#pragma once
// DataFiles that no well-behaved writer makes, shared by the tests of the
// program and of the tools, and the line rule they are read by: every CR
// ends a line (an LF right after it belongs to the line end), a byte 26
// ends the file, and bytes after the last line end make one more line.

#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace orbdex::test {

struct HostileFile {
  const char* name;
  std::string bytes;
};

inline std::vector<std::string> LinesByRule(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t cr = bytes.find('\r', at);
    if (cr == std::string_view::npos) {
      lines.emplace_back(bytes.substr(at));
      break;
    }
    lines.emplace_back(bytes.substr(at, cr - at));
    at = cr + 1;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

// A record line as the sort writes it: its first ten pieces, each cut to
// 40 bytes, always nine separators.
inline std::string TenValues(std::string_view line) {
  std::string out;
  std::size_t start = 0;
  for (int k = 0; k < 10; ++k) {
    if (k) out += '\xFE';
    if (start > line.size()) continue;
    std::size_t end = line.find('\xFE', start);
    if (end == std::string_view::npos) end = line.size();
    out += line.substr(start, std::min<std::size_t>(end - start, 40));
    start = end + 1;
  }
  return out;
}

// The LayoutHeader of the DefaultLayout with lines replaced: index 0..9.
inline std::string HeaderWith(const std::vector<std::pair<int, std::string>>& lines) {
  std::vector<std::string> h = LinesByRule(DefaultHeader());
  for (const auto& [i, line] : lines) h[static_cast<std::size_t>(i)] = line;
  std::string s;
  for (const auto& l : h) s += l + "\r\n";
  return s;
}

// With `big`, the one with a line of 50 MB too.
inline std::vector<HostileFile> HostileFiles(bool big) {
  const std::string h = DefaultHeader();
  auto r = [](const std::string& v) { return Rec10({v, "second"}) + "\r\n"; };
  std::vector<HostileFile> files = {
      {"empty lines at the start of the records", h + "\r\n\r\n" + r("a") + r("b")},
      {"empty lines in the middle of the records", h + r("a") + "\r\n\r\n" + r("b")},
      {"empty lines at the end of the records", h + r("a") + r("b") + "\r\n\r\n"},
      {"empty lines in the LayoutHeader", HeaderWith({{0, ""}, {4, ""}, {9, ""}}) + r("a") + r("b")},
      {"a lone CR", h + r("a") + "c1\rc2\xFEx\r\n" + r("d")},
      {"a lone LF", h + r("a") + "c1\nc2\xFEx\r\n" + r("d") + "\n"},
      {"CR CR LF", h + r("a") + "c\r\r\n" + r("d")},
      {"a Ctrl-Z inside", h + r("a") + r("b") + "c\x1A" + r("gone") + r("gone too")},
      {"a Ctrl-Z inside the LayoutHeader", h.substr(0, 40) + "\x1A" + h.substr(40) + r("a")},
      {"no separator", h + "plain\r\nother\r\n\r\nlast\r\n"},
      {"nine separators", h + Rec10({"x"}) + "\r\n" + Rec10({"y", "z"}) + "\r\n"},
      {"100 separators", h + Rec(std::vector<std::string>(101, "v")) + "\r\n" + r("b") +
                             Rec(std::vector<std::string>(101, std::string(45, 'w'))) + "\r\n"},
      {"NULs", h + std::string("a\0b\xFE\0\r\n", 7) + std::string("\0\0\0\r\n", 5) + r("c")},
      {"layout numbers out of range",
       HeaderWith({{0, Rec({"99999", "-40000", "1", "4", "Field 1:"})},
                   {1, Rec({"0", "0", "-1", "-1", "Field 2:"})},
                   {2, Rec({"100000000000000000000", "17", "41", "26", "Field 3:"})},
                   {3, Rec({"x", "", "+5", " 7", "Field 4:"})}}) +
           r("a") + r("b")},
      {"the last line has no line end", h + r("a") + "b\xFEno end"},
      {"fewer than ten lines", h.substr(0, h.find("Field 6:")) + "Field 6:\r\n"},
      {"an empty file", ""},
      {"only a Ctrl-Z", "\x1A"},
  };
  if (big)
    files.push_back(
        {"a line of 50 MB", h + r("a") + "big\xFE" + std::string(50 << 20, 'x') + "\xFEz\r\n" + r("c")});
  return files;
}

}  // namespace orbdex::test
