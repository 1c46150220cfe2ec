// The UTF-8 decoder: every character of every length, and each way a
// sequence can be broken, with the byte that breaks it read afresh.

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbdex::test {
namespace {

// What the decoder makes of the bytes, each broken stretch as -1 and the
// bytes it hands back fed again.
std::vector<std::int32_t> Decode(const std::string& bytes) {
  Utf8Decoder d;
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::int32_t c = d.Feed(static_cast<unsigned char>(bytes[i]));
    if (c == Utf8Decoder::kCutShort) {
      out.push_back(-1);
      c = d.Feed(static_cast<unsigned char>(bytes[i]));
    }
    if (c == Utf8Decoder::kInvalid) out.push_back(-1);
    if (c >= 0) out.push_back(c);
  }
  if (d.pending()) out.push_back(-1);  // cut short by the end
  return out;
}

TEST(Utf8Decoder, MakesWhatTheStandardSays) {
  struct Case {
    const char* bytes;
    std::vector<std::int32_t> want;
  };
  const Case cases[] = {
      {"A", {'A'}},
      {"\xC3\xA4", {0xE4}},                    // ä
      {"\xE2\x82\xAC", {0x20AC}},              // €
      {"\xF0\x9F\x98\x80", {0x1F600}},         // an emoji
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},        // the last code point
      {"\xC0\x80", {-1, -1}},                  // overlong NUL: two bytes that fit nowhere
      {"\xE0\x80\x80", {-1, -1, -1}},          // overlong, found at its second byte
      {"\xED\xA0\x80", {-1, -1, -1}},          // a surrogate
      {"\xF4\x90\x80\x80", {-1, -1, -1, -1}},  // past U+10FFFF
      {"\xC3"
       "A",
       {-1, 'A'}},  // cut short: the A is kept
      {"\xE2\x82"
       "\xC3\xA4",
       {-1, 0xE4}},            // cut short by the start of another
      {"\x80\xBF", {-1, -1}},  // continuation bytes alone
      {"\xFF\xFE", {-1, -1}},
      {"a\xE2\x82", {'a', -1}},  // cut short by the end
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace orbdex::test
