/*
 * Checks the code page 437 conversions: sample glyphs go from byte to Unicode and ASCII and from
 * Unicode back, then a sweep covers all 256 bytes.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace orbdex::cp437 {
namespace {

TEST(Cp437, GlyphsBothWays) {
  const struct {
    unsigned char byte;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {'A', U'A', 'A'},  {0xC9, U'╔', '+'}, {0xCD, U'═', '-'}, {0xBA, U'║', '|'}, {0xB3, U'│', '|'},
      {0xC4, U'─', '-'}, {0xDA, U'┌', '+'}, {0xD9, U'┘', '+'}, {0xFE, U'■', '#'}, {0x18, U'↑', '^'},
      {0x19, U'↓', 'v'}, {0x82, U'é', 'e'}, {0xE1, U'ß', 'B'}, {0x7F, U'⌂', '^'}, {0x01, U'☺', '@'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(ToAscii(c.byte), c.ascii) << int(c.byte);
    EXPECT_EQ(FromUnicode(c.unicode), c.byte) << int(c.byte);
  }
  // Kept out of the table: byte 0x20 is a space too, so the way back cannot give both.
  EXPECT_EQ(ToUnicode(0), U' ');
  EXPECT_FALSE(FromUnicode(U'€').has_value());
  EXPECT_FALSE(FromUnicode(U'中').has_value());
}

TEST(Cp437, EveryByteHasAGlyph) {
  // An int, because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    EXPECT_NE(ToUnicode(static_cast<unsigned char>(b)), 0u) << b;
    char a = ToAscii(static_cast<unsigned char>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
  }
}

}  // namespace
}  // namespace orbdex::cp437
