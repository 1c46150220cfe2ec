#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orbdex {
namespace {

constexpr int kDelay = 25;

// Keys as text, for readable failures: "c41" a character (hex), "x48" an
// extended key (decimal scan code), "break" the user break.
std::string Show(const std::vector<KeyEvent>& keys) {
  std::string s;
  for (const KeyEvent& k : keys) {
    if (!s.empty()) s += ' ';
    char buf[16];
    switch (k.kind) {
      case KeyEvent::Kind::Char: std::snprintf(buf, sizeof buf, "c%02x", k.value); break;
      case KeyEvent::Kind::Extended: std::snprintf(buf, sizeof buf, "x%d", k.value); break;
      case KeyEvent::Kind::Interrupted: std::snprintf(buf, sizeof buf, "break"); break;
    }
    s += buf;
  }
  return s;
}

// The bytes all at once, then a long quiet.
std::string Decode(bool utf8, std::string_view bytes) {
  KeyDecoder d(utf8, kDelay);
  std::vector<KeyEvent> out;
  d.Feed(bytes, 1000, &out);
  d.Tick(1000 + 10 * kDelay, &out);
  return Show(out);
}

// Each case holds in both modes: with and without UTF-8.
class BothModes : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(KeyDecoder, BothModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Utf8" : "Bytes"; });

TEST_P(BothModes, KnownKeys) {
  const struct {
    std::string bytes;
    const char* keys;
  } cases[] = {
      // Plain bytes.
      {"aZ ~", "c61 c5a c20 c7e"},
      {"\t", "c09"},
      {"\r", "c0d"},
      {"\n", "c0d"},
      {"\b", "c08"},
      {"\x7f", "c08"},
      {"\x01\x1a", "c01 c1a"},
      {std::string("\0a", 2), "c61"},  // NUL is dropped
      {"\x03", "break"},
      // F1-F12 as xterm, VT220, rxvt and the Linux console send them.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", "x59 x60 x61 x62"},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "x59 x60 x61 x62 x63"},
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "x59 x60 x61 x62 x63"},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "x64 x65 x66 x67 x68"},
      {"\x1b[23~\x1b[24~", "x133 x134"},
      // Arrows in both cursor modes, and the keypad's middle key.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "x72 x80 x77 x75"},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", "x72 x80 x77 x75"},
      {"\x1b[E\x1bOE", "x76 x76"},
      // Home, End, PgUp, PgDn, Insert, Del, Shift-Tab.
      {"\x1b[1~\x1b[7~\x1b[H\x1bOH", "x71 x71 x71 x71"},
      {"\x1b[4~\x1b[8~\x1b[F\x1bOF", "x79 x79 x79 x79"},
      {"\x1b[5~\x1b[6~", "x73 x81"},
      {"\x1b[2~\x1b[3~", "x82 x83"},
      {"\x1b[Z", "x15"},
      // Keypad Enter and the keypad in application mode.
      {"\x1bOM", "c0d"},
      {"\x1bOp\x1bOy\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", "c30 c39 c2b c2d c2a c2f c2e"},
      // Keys back to back, with text between.
      {"a\x1b[Ab\x1bOPc", "c61 x72 c62 x59 c63"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(GetParam(), c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST_P(BothModes, AltKeysHaveCodesOfTheirOwn) {
  const struct {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"\x1bq\x1bw\x1b"
       "e\x1br\x1bt\x1by\x1bu\x1bi\x1bo\x1bp",
       "x16 x17 x18 x19 x20 x21 x22 x23 x24 x25"},
      {"\x1b"
       "a\x1bs\x1b"
       "d\x1b"
       "f\x1bg\x1bh\x1bj\x1bk\x1bl",
       "x30 x31 x32 x33 x34 x35 x36 x37 x38"},
      {"\x1bz\x1bx\x1b"
       "c\x1bv\x1b"
       "b\x1bn\x1bm",
       "x44 x45 x46 x47 x48 x49 x50"},
      {"\x1bQ\x1bZ\x1bM", "x16 x44 x50"},  // with Shift: the same key
      {"\x1b \x1b!\x1b-\x1b~", "x192 x193 x205 x224"},
      {"\x1b\x7f\x1b\b\x1b\r\x1b\t", "x14 x14 x28 x165"},
      {"\x1b\x01", "x30"},  // Ctrl+Alt+A
      {"\x1b\x03", "break"},
      // Alt+[ and Alt+O are known only once the delay has passed.
      {"\x1b[", "x215"},
      {"\x1bO", "x24"},
      // Esc twice: two Esc keys, not an Alt key.
      {"\x1b\x1b", "c1b c1b"},
      {"\x1b\x1b[A", "c1b x72"},
      // Alt keys among others: nothing of them is typed.
      {"a\x1bxb\x1b[Ac", "c61 x45 c62 x72 c63"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(GetParam(), c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

// Alt+1 ... Alt+9 and Alt+0 are F1 ... F10 (scan codes 59 ... 68), for
// terminals whose menus take F1 and F10; Shift or Ctrl with them changes
// nothing else, and the other Alt keys stay keys of their own.
TEST_P(BothModes, AltDigitsAreTheFunctionKeys) {
  EXPECT_EQ(Decode(GetParam(),
                   "\x1b"
                   "1\x1b"
                   "2\x1b"
                   "3\x1b"
                   "4\x1b"
                   "5\x1b"
                   "6\x1b"
                   "7\x1b"
                   "8\x1b"
                   "9\x1b"
                   "0"),
            "x59 x60 x61 x62 x63 x64 x65 x66 x67 x68");
  // The same keys as the terminals' own function key sequences.
  EXPECT_EQ(Decode(GetParam(),
                   "\x1b"
                   "1"),
            Decode(GetParam(), "\x1bOP"));
  EXPECT_EQ(Decode(GetParam(),
                   "\x1b"
                   "0"),
            Decode(GetParam(), "\x1b[21~"));
  // Digits typed without Alt, and Alt+! (Shift+1 on most keyboards), are no function keys.
  EXPECT_EQ(Decode(GetParam(), "10\x1b!"), "c31 c30 x193");
  // Digits from the keypad in application mode are typed digits.
  EXPECT_EQ(Decode(GetParam(), "\x1bOq\x1bOp"), "c31 c30");
}

TEST_P(BothModes, UnknownSequencesAreDroppedWhole) {
  const char* sequences[] = {
      "\x1b[1;5A",                                                        // Ctrl+Up
      "\x1b[1;3D",                                                        // Alt+Left
      "\x1b[3;2~",                                                        // Shift+Del
      "\x1b[25~",                                                         // F13
      "\x1b[1;2P",                                                        // Shift+F1
      "\x1bO2P",                                                          // Shift+F1 of older xterms
      "\x1bOz",                                                           // an SS3 nobody defined
      "\x1b[I",                                                           // focus in
      "\x1b[O",                                                           // focus out
      "\x1b[<0;12;5M",                                                    // mouse press, SGR
      "\x1b[<0;12;5m",                                                    // mouse release, SGR
      "\x1b[<64;300;100M",                                                // wheel
      "\x1b[M !!",                                                        // mouse, X10
      "\x1b[M\xe0\xff\xa9",                                               // mouse, X10, far from the corner
      "\x1b[200~",                                                        // start of a paste
      "\x1b[?1;2c",                                                       // a device attributes answer
      "\x1b[12;40R",                                                      // a cursor position report
      "\x1b[[Z",                                                          // no Linux console key
      "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1A",  // longer than any key
  };
  for (const char* seq : sequences) {
    for (const char* next : {"x", "\x1b[A", "\r"}) {
      std::string bytes = std::string(seq) + next;
      std::string alone = Decode(GetParam(), next);
      ASSERT_NE(alone, "");
      EXPECT_EQ(Decode(GetParam(), bytes), alone) << testing::PrintToString(bytes);
    }
  }
}

TEST_P(BothModes, AByteOutsideASequenceCutsItShort) {
  const struct {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"\x1b[1\r", "c0d"},      // the sequence is dropped, Enter stays
      {"\x1b[1\x1b[B", "x80"},  // a new Esc starts a new sequence
      {"\x1bO\x7f", "c08"},     // Backspace
      {"\x1b[2\x03", "break"},  // Ctrl-C still breaks
      {"\x1b[M\r", ""},         // a mouse report takes any three bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(GetParam(), c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST_P(BothModes, EscapeDelay) {
  std::vector<KeyEvent> out;
  {
    // Esc alone: the Esc key once the delay is over, not before.
    KeyDecoder d(GetParam(), kDelay);
    d.Feed("\x1b", 0, &out);
    EXPECT_EQ(d.MsToDeadline(0), kDelay);
    EXPECT_EQ(d.MsToDeadline(10), kDelay - 10);
    d.Tick(kDelay - 1, &out);
    EXPECT_EQ(Show(out), "");
    d.Tick(kDelay, &out);
    EXPECT_EQ(Show(out), "c1b");
    EXPECT_EQ(d.MsToDeadline(kDelay), -1);
  }
  const struct {
    int gap;  // ms between the two parts
    const char* first;
    const char* second;
    const char* keys;
  } cases[] = {
      {kDelay + 1, "\x1b", "x", "c1b c78"},  // Esc, then a key: two keys
      {kDelay, "\x1b", "x", "c1b c78"},      // the delay is over: the same
      {kDelay - 1, "\x1b", "x", "x45"},      // within the delay: Alt+X
      {kDelay - 1, "\x1b", "0", "x68"},      // Alt+0 is F10
      {kDelay + 1, "\x1b", "0", "c1b c30"},  // Esc, then the digit 0
      {kDelay + 1, "\x1b", "\x1b[A", "c1b x72"},
      {kDelay - 1, "\x1b", "[A", "x72"},         // a sequence in two reads
      {kDelay + 1, "\x1b[", "A", "x215 c41"},    // Alt+[, then A
      {kDelay + 1, "\x1bO", "P", "x24 c50"},     // Alt+O, then P
      {kDelay + 1, "\x1b[1;", "5A", "c35 c41"},  // a sequence cut short is dropped
      {kDelay + 1, "\x1b[M", "abc", "c61 c62 c63"},
  };
  for (const auto& c : cases) {
    // Once with no look at the clock in between, once with the front end's
    // look at it when the delay is over.
    for (bool tick : {false, true}) {
      KeyDecoder d(GetParam(), kDelay);
      out.clear();
      d.Feed(c.first, 0, &out);
      if (tick) d.Tick(c.gap, &out);
      d.Feed(c.second, c.gap, &out);
      d.Tick(c.gap + 10 * kDelay, &out);
      EXPECT_EQ(Show(out), c.keys) << testing::PrintToString(std::string(c.first) + c.second) << " gap "
                                   << c.gap << (tick ? " with a tick" : "");
    }
  }
  {
    // The delay counts from the last byte: a slow sequence is still one key.
    KeyDecoder d(GetParam(), kDelay);
    out.clear();
    d.Feed("\x1b", 0, &out);
    d.Feed("[", 20, &out);
    d.Feed("1", 40, &out);
    EXPECT_EQ(d.MsToDeadline(50), 15);
    d.Tick(60, &out);
    d.Feed("~", 60, &out);
    EXPECT_EQ(Show(out), "x71");
  }
}

TEST_P(BothModes, TerminfoKeysAddToTheCommonOnes) {
  KeyDecoder d(GetParam(), kDelay);
  d.Define("\x1b[1;2Q", {KeyEvent::Kind::Extended, 60});  // an F2 of its own
  d.Define("\x1b[2~", {KeyEvent::Kind::Extended, 83});    // a terminal whose Insert is Del
  d.Define(
      "\x1b"
      "f",
      {KeyEvent::Kind::Extended, 65});            // Esc and a letter as a key
  d.Define("x", {KeyEvent::Kind::Extended, 60});  // no Esc: not a sequence
  std::vector<KeyEvent> out;
  d.Feed(
      "\x1b[1;2Q\x1b[2~\x1b"
      "fx\x1b[A",
      0, &out);
  EXPECT_EQ(Show(out), "x60 x83 x65 c78 x72");
}

TEST(KeyDecoder, Utf8Characters) {
  const struct {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"é", "c82"},
      {"ü", "c81"},
      {"ñ", "ca4"},
      {"Ç", "c80"},
      {"ß", "ce1"},
      {"═■", "ccd cfe"},
      // Glyphs of control bytes would act as keys (← is Esc, ♪ Enter): none.
      {"☺", ""},
      {"←", ""},
      {"♪x", "c78"},
      {"⌂", ""},
      {"€", ""},  // no code page 437 byte
      {"中", ""},
      {"😀", ""},  // four bytes
      {"a€b", "c61 c62"},
      // Invalid bytes are dropped, and the byte after is read afresh.
      {"\xe9", ""},  // é as Latin-1 sends it
      {"\xe9x", "c78"},
      {"\xe9\xe9x", "c78"},
      {"x\xe9", "c78"},
      {"\xe9\x1b[A", "x72"},
      {"\xe9\r", "c0d"},
      {"\x80\xbfx", "c78"},  // continuation bytes alone
      {"\xc3x", "c78"},      // cut short
      {"\xe2\x82x", "c78"},
      {"\xc3\xc3\xa9", "c82"},  // cut short by a new character
      {"\xc0\xa9x", "c78"},     // overlong
      {"\xe0\x80\xa9x", "c78"},
      {"\xed\xa0\x80x", "c78"},      // a surrogate
      {"\xf4\x90\x80\x80x", "c78"},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80x", "c78"},
      {"\xffx", "c78"},
      // Alt with a character beyond ASCII is no key, and takes no more.
      {"\x1b\xc3\xa9x", "c78"},
      {"\x1b\xe9x", "c78"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(true, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, BytesOutsideUtf8AreCodePage437) {
  const struct {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"\x82", "c82"},  // é in code page 437
      {"\xe9", "ce9"},
      {"\xc3\xa9", "cc3 ca9"},  // UTF-8 é: the two bytes it is
      {"\x80\xff", "c80 cff"},
      {"a\xfe"
       "b",
       "c61 cfe c62"},
      {"\x9b"
       "A",
       "c9b c41"},            // no 8-bit CSI
      {"\x1b\xe9x", "c78"},   // Alt with a byte above 127 is no key
      {"\x1b[1\xe9", "ce9"},  // which cuts a sequence short
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(false, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, AltScanCodes) {
  // The DOS scan codes of the letter keys.
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i) EXPECT_EQ(AltScanCode(rows[r][i]), first[r] + i) << rows[r][i];
  // No mode acts on any Alt key, and no two printable characters but a
  // letter and its capital share one.
  const std::set<int> used = {15, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71,  72, 73,
                              74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 0,  133, 134};
  std::set<int> seen;
  for (int c = 0x20; c < 0x7F; ++c) {
    int scan = AltScanCode(static_cast<unsigned char>(c));
    EXPECT_EQ(used.count(scan), 0u) << c;
    if (c >= 'a' && c <= 'z') continue;
    EXPECT_TRUE(seen.insert(scan).second) << "shared code " << scan << " for " << char(c);
  }
  // Ctrl+Alt+letter: the letter's; the other control bytes but Esc make none.
  for (int c = 1; c <= 26; ++c) EXPECT_EQ(used.count(AltScanCode(static_cast<unsigned char>(c))), 0u) << c;
  for (int c : {0, 27, 28, 29, 30, 31}) EXPECT_EQ(AltScanCode(static_cast<unsigned char>(c)), 0) << c;
}

}  // namespace
}  // namespace orbdex
