// Character sets and scripts as phones and address books write them: a
// vCard's CHARSET through iconv, UTF-16 and UTF-32, a stray byte, LDIF,
// PREF and escapes, and names in Latin letters as their readers write them.

#include <gtest/gtest.h>

#include "support.h"

namespace orbdex::formats {
namespace {

using testing::Options;
using testing::ReadText;
using testing::Rec;

// Ends each line with CR LF, the last one too, so a property split over two entries of the list
// reaches the reader as two physical lines.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

testing::Read Card(std::initializer_list<std::string> properties, ReadOptions o = Options(Format::kVCard)) {
  std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  for (const std::string& p : properties) text += p + "\r\n";
  text += "END:VCARD\r\n";
  return ReadText(text, o);
}

// UTF-16 as Windows programs save it: each character as two bytes.
std::string Utf16(std::string_view ascii, bool littleEndian) {
  // Takes ASCII alone, since the other byte of each pair is a fixed NUL. No byte order mark is
  // written: callers that want one put it in front, and the tests without a mark rely on its
  // absence.
  std::string s;
  for (char c : ascii) {
    if (littleEndian)
      s += std::string{c, '\0'};
    else
      s += std::string{'\0', c};
  }
  return s;
}

// Each value goes into the tenth field, the note (index 9), and comes out in Latin letters. The
// bytes must be converted before backslash escapes are undone: in Shift_JIS the first letter is
// 0x83 0x5C, and an unescape on the raw bytes would take its second half for a backslash. The
// ISO-8859-2 row adds a step, quoted-printable first and the charset after it.
TEST(Charsets, VCardCharsetsThroughIconv) {
  struct {
    const char* name;
    std::string property;
    const char* value;
  } cases[] = {
      {"Shift_JIS", "NOTE;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B", "soni"},  // ソニー: 0x5C is no escape
      {"windows-1251", "NOTE;CHARSET=WINDOWS-1251:\xC6\xF3\xEA\xEE\xE2", "Zhukov"},
      {"KOI8-R", "NOTE;CHARSET=KOI8-R:\xFD\xD5\xCB\xC9\xCE", "Shchukin"},
      {"ISO-8859-2", "NOTE;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC", "Lodz"},
      {"Big5", "NOTE;CHARSET=BIG5:\xA4\xFD\xA4\x70\xA9\xFA", "wang xiao ming"},
      {"GB18030", "NOTE;CHARSET=GB18030:\xCD\xF5\xD0\xA1\xC3\xF7", "wang xiao ming"},
      // ISO-8859-1 as browsers read it: 0x93 0x94 are Windows-1252's quotes.
      {"ISO-8859-1", "NOTE;CHARSET=ISO-8859-1:\x93ok\x94", "\"ok\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Read r = Card({"FN:x", c.property});
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0][9], c.value);
    // Letters rewritten in Latin form are no invalid bytes, so a well-formed value leaves this
    // count at zero.
    EXPECT_EQ(r.result.summary.invalid, 0);
  }
}

TEST(Charsets, AShiftJisPhoneCardTakesItsReadingsForTheName) {
  // 山田太郎 with SOUND;X-IRMC-N's kana, as Japanese phones write them.
  ReadOptions o = Options(Format::kVCard);
  // The card has no CHARSET parameter of its own, so the options name the charset for the whole
  // text.
  o.encoding = Encoding::kOther;
  o.charset = "Shift_JIS";
  testing::Read r = ReadText(Crlf({"BEGIN:VCARD", "VERSION:2.1", "N:\x8E\x52\x93\x63;\x91\xBE\x98\x59;;;",
                                   "SOUND;X-IRMC-N:\x83\x84\x83\x7D\x83\x5F;\x83\x5E\x83\x8D\x83\x45;;;",
                                   "TEL;CELL:090-1234-5678", "END:VCARD"}),
                             o);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // Han characters alone would be written as pinyin, which is wrong for a Japanese name. The kana
  // of SOUND replace them, family name first as in N.
  EXPECT_EQ(r.records[0], Rec({"Yamada Tarou", "090-1234-5678"}));
  // Apple's and Android's readings do the same.
  r = Card({"FN:\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
            "X-PHONETIC-FIRST-NAME:\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86",
            "X-PHONETIC-LAST-NAME:\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0"});
  // The card gives the first name's reading before the last name's, yet the family name leads: the
  // order follows what the properties mean, not where they stand.
  EXPECT_EQ(r.records[0][0], "Yamada Tarou");
  // A full name in Latin letters stays as it is.
  r = Card({"FN:Taro Yamada", "N:\xE5\xB1\xB1\xE7\x94\xB0;\xE5\xA4\xAA\xE9\x83\x8E;;;",
            "X-PHONETIC-LAST-NAME:\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0"});
  EXPECT_EQ(r.records[0][0], "Taro Yamada");
}

// A charset that iconv does not know stops the reading, unlike a bad byte within a known one,
// which a vCard survives. The message must quote the name as the input or the options gave it.
TEST(Charsets, UnknownCharsetIsAnErrorNamingIt) {
  testing::Read r = Card({"FN:x", "NOTE;CHARSET=X-MAC-KLINGON:abc"});
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 4);
  EXPECT_NE(r.result.error.find("'X-MAC-KLINGON'"), std::string::npos) << r.result.error;
  ReadOptions o = Options(Format::kCsv);
  o.encoding = Encoding::kOther;
  o.charset = "no-such-charset";
  // The text is plain ASCII and would read the same in many charsets, but the unknown name is
  // still an error.
  r = ReadText("a\n", o);
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_NE(r.result.error.find("'no-such-charset'"), std::string::npos);
}

TEST(Charsets, AStrayByteInAVCardIsACountedQuestionMark) {
  // One byte that is no UTF-8, as an Android phone leaves one: the card
  // and the file are kept.
  testing::Read r = ReadText(Crlf({"BEGIN:VCARD", "VERSION:2.1", "FN:Ana \xE9 Lima", "TEL:1",
                                   "NOTE;ENCODING=QUOTED-PRINTABLE:=C3=", "=28x", "END:VCARD", "BEGIN:VCARD",
                                   "FN:Second", "END:VCARD"}),
                             Options(Format::kVCard));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0][0], "Ana ? Lima");
  // The soft line break is removed and the bytes are joined before UTF-8 is checked. 0xC3 then
  // needs a continuation byte and finds 0x28, so the lead byte alone becomes "?" and the "(" after
  // it is kept.
  EXPECT_EQ(r.records[0][9], "?(x");
  // One for the 0xE9 in the name and one for the 0xC3 in the note. The second card adds none.
  EXPECT_EQ(r.result.summary.invalid, 2);
  EXPECT_FALSE(r.result.summary.Lossless());
  EXPECT_NE(SummaryText(r.result.summary).find("2 invalid byte sequences"), std::string::npos);
  // In another charset the same: the bytes after the bad one are read on.
  r = Card({"FN:x", "NOTE;CHARSET=SHIFT_JIS:\x83\x5C\xFF\x83\x5C\x81"});
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][9], "so?so?");
  EXPECT_EQ(r.result.summary.invalid, 2);  // 0xFF, and a lead byte at the end
  // A CSV that is no UTF-8 stays an error naming its line.
  r = ReadText("Name\nAna\nK\xF6ln\n", Options(Format::kCsv));
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 3);
  EXPECT_NE(r.result.error.find("--encoding"), std::string::npos);
}

// Without a mark the place of the NULs decides: "N" is 4E 00 in little endian and 00 4E in big
// endian. The UTF-32 mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has to be
// tried first. Its literal needs the explicit length 4, or the string would end at the first NUL.
TEST(Charsets, Utf16AndUtf32ByTheirMarkOrTheirNuls) {
  const std::string csv = "Name,Phone\r\nAda,1\r\n";
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Utf16LeMark", "\xFF\xFE" + Utf16(csv, true)},
      {"Utf16BeMark", "\xFE\xFF" + Utf16(csv, false)},
      {"Utf16LeNoMark", Utf16(csv, true)},
      {"Utf16BeNoMark", Utf16(csv, false)},
      {"Utf32LeMark", std::string("\xFF\xFE\0\0", 4) +
                          [&] {
                            std::string s;
                            for (char c : csv) s += std::string{c, '\0', '\0', '\0'};
                            return s;
                          }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings of bulk must give the same records, so each encoding is read twice.
    for (bool bulk : {true, false}) {
      ReadOptions o = Options(Format::kCsv);
      o.bulk = bulk;
      testing::Read r = ReadText(c.bytes, o);
      ASSERT_TRUE(r.result.ok()) << r.result.error;
      ASSERT_EQ(r.records.size(), 1u);
      EXPECT_EQ(r.records[0], Rec({"Ada", "1"}));
    }
  }
  // A UTF-16 vCard with a letter beyond ASCII, and a lone surrogate that
  // becomes a counted "?".
  std::string card = "\xFF\xFE" + Utf16("BEGIN:VCARD\r\nFN:Zo", true) + std::string("\xEB\0", 2) +
                     std::string("\x00\xD8", 2) + Utf16("\r\nEND:VCARD\r\n", true);
  testing::Read r = ReadText(card, Options(Format::kVCard));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // The unit 0x00EB is ë, which code page 437 holds as 0x89. The unit 0xD800 is the first half of
  // a surrogate pair, but a CR follows it, so it becomes "?" and is the one invalid sequence
  // counted.
  EXPECT_EQ(r.records[0][0], "Zo\x89?");
  EXPECT_EQ(r.result.summary.invalid, 1);
}

TEST(Charsets, Utf16LongerThanTheReadersBuffer) {
  // Far more than one buffer of the reader and of the conversion, with
  // characters of two and three UTF-8 bytes (so that a buffer fills short
  // of its end), read both ways: every row arrives, none twice.
  std::string utf16 = "\xFF\xFE";
  // Writes one unit low byte first, to match the FF FE mark at the start. It makes no surrogate
  // pairs, so it serves characters up to 0xFFFF.
  auto unit = [&utf16](char16_t u) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  };
  auto ascii = [&unit](const std::string& s) {
    for (char c : s) unit(static_cast<char16_t>(c));
  };
  ascii("A,B\r\n");
  // About 1.6 MB in all. The row numbers grow from one digit to five, so rows differ in length and
  // the wide characters fall at changing distances from a buffer's end.
  for (int i = 0; i < 40000; ++i) {
    unit(0x0141);  // Ł
    ascii("ukasz " + std::to_string(i) + ",");
    unit(0x20AC);  // €
    ascii(std::to_string(i) + "\r\n");
  }
  for (bool bulk : {true, false}) {
    ReadOptions o = Options(Format::kCsv);
    o.bulk = bulk;
    testing::Read r = ReadText(utf16, o);
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    // The header is no record, so the count equals the rows written. A row lost or repeated at a
    // buffer's edge would show here, and the last row's number shows that the end was reached in
    // order.
    ASSERT_EQ(r.records.size(), 40000u);
    // The euro sign is a valid character that has no place in code page 437, and here it is
    // written as "?".
    EXPECT_EQ(r.records.back(), Rec({"Lukasz 39999", "?39999"}));
  }
}

TEST(Charsets, EncodingAnyIconvNameForACsv) {
  ReadOptions o = Options(Format::kCsv);
  o.encoding = Encoding::kOther;
  o.charset = "KOI8-R";
  // The text is a single line. With a header expected it would be taken for column names and leave
  // no record.
  o.header = false;
  testing::Read r = ReadText("\xFD\xD5\xCB\xC9\xCE,1\n", o);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0], Rec({"Shchukin", "1"}));
  o.charset = "Shift_JIS";
  r = ReadText("ok\n\x81\n", o);  // a lead byte and no second one
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 2);
  EXPECT_NE(r.result.error.find("Shift_JIS"), std::string::npos) << r.result.error;
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. The property is a whole vCard line in UTF-8, and the
// value is in code page 437, as records hold it.
struct Script {
  const char* name;
  const char* property;
  const char* value;
};

// GoogleTest finds this by the argument's type and prints the name with a failing case. Without it
// the struct would be dumped as bytes.
void PrintTo(const Script& s, std::ostream* os) {
  *os << s.name;
}

class Scripts : public ::testing::TestWithParam<Script> {};

TEST_P(Scripts, WrittenAsTheirReadersWriteThem) {
  testing::Read r = Card({GetParam().property});
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], GetParam().value);
  EXPECT_EQ(r.records[0][0].find('?'), std::string::npos);
  // Rewriting letters is reported to the user, so a correct value with a count of zero would still
  // be a failure.
  EXPECT_GT(r.result.summary.transliterated, 0);
}

// The choice between a letter's own form and its Latin one is made word by word. In the Czech row
// í stays as 0xA1 because code page 437 has every letter of that word, while á in the next word
// turns into a plain "a" because its neighbour ř is lacking.
INSTANTIATE_TEST_SUITE_P(
    ByScript, Scripts,
    ::testing::Values(
        // Cyrillic by BGN/PCGN.
        Script{"Cyrillic",
               "FN:\xD0\x96\xD1\x83\xD0\xBA\xD0\xBE\xD0\xB2 \xD0\xA9\xD1\x83\xD0\xBA\xD0\xB8\xD0\xBD "
               "\xD0\xAF\xD0\xBA\xD0\xBE\xD0\xB2",
               "Zhukov Shchukin Yakov"},
        Script{"Ukrainian", "FN:\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2", "Kyyiv"},
        // Greek by UNGEGN; the word whole, though code page 437 has σ.
        Script{"Greek", "FN:\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "Sofia"},
        // Han as pinyin, the name's parts capitalised, the family name first.
        Script{"HanWhole", "FN:\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "Wang Xiaoming"},
        Script{"HanFromN", "N:\xE7\x8E\x8B;\xE5\xB0\x8F\xE6\x98\x8E;;;", "Wang Xiaoming"},
        // Kana as Hepburn romaji.
        Script{"Kana", "FN:\xE3\x82\xBF\xE3\x83\xAD\xE3\x82\xA6", "Tarou"},
        Script{"HalfwidthKana", "FN:\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85", "Katakana"},
        // Arabic and Hebrew: no "?" for letters with a Latin form.
        Script{"Arabic", "FN:\xD8\xB9\xD8\xA8\xD8\xAF \xD8\xA7\xD9\x84\xD9\x84\xD9\x87", "'Bd Allh"},
        Script{"Hebrew", "FN:\xD7\x93\xD7\x95\xD7\x93", "Dwd"},
        // A word with one letter code page 437 lacks is written whole.
        Script{"Czech", "FN:Anton\xC3\xADn Dvo\xC5\x99\xC3\xA1k", "Anton\xA1n Dvorak"}),
    [](const ::testing::TestParamInfo<Script>& i) { return i.param.name; });

TEST(Scripts, TheCutAtFortyComesAfterAndCounts) {
  // 26 Cyrillic letters become more than 40 Latin ones.
  std::string shch;
  // 14 letters are 28 bytes of UTF-8, well within the field, but become 14 * 4 = 56 Latin letters.
  // So the limit of 40 has to be applied to the result, and a check on the input would miss the
  // cut.
  for (int i = 0; i < 14; ++i) shch += "\xD0\xA9";  // Щ as Shch
  testing::Read r = Card({"NOTE:" + shch});
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0][9].size(), 40u);
  EXPECT_EQ(r.result.summary.valuesCut, 1);
}

// The preferred item comes second in the card and must still land in the first field, pushing the
// earlier one into Phone 2 or E-mail 2. Card writes VERSION:3.0 each time, so the forms of 2.1 and
// 4.0 are accepted whatever version the card states.
TEST(VCardItems, PreferredFirstInEveryVersionsWay) {
  struct {
    const char* name;
    std::string tel;
  } cases[] = {
      {"3.0 TYPE=pref", "TEL;TYPE=CELL,pref:+2"},
      {"3.0 TYPE list", "TEL;TYPE=cell;TYPE=pref:+2"},
      {"4.0 PREF=1", "TEL;PREF=1;TYPE=cell:+2"},
      {"2.1 PREF", "TEL;CELL;PREF:+2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Read r = Card({"FN:x", "TEL:+1", c.tel, "EMAIL:a@x", "EMAIL;TYPE=INTERNET,PREF:b@x"});
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    EXPECT_EQ(r.records[0], Rec({"x", "+2", "+1", "b@x", "a@x"}));
  }
}

TEST(VCardItems, EscapesOfEveryVersion) {
  testing::Read r = Card({"FN:A\\, B\\; C\\\\D", "URL:http\\://example.org/a\\,b", "NOTE:x\\ny\\Nz"});
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], "A, B; C\\D");
  // An escaped line break, \n or \N, becomes a blank, as a field is one line. This card has a URL
  // too, but the note takes the field.
  EXPECT_EQ(r.records[0][9], "x y z");
  // The same URL without a NOTE, so that it gets the note field and its unescaped form can be
  // seen.
  r = Card({"FN:x", "URL:http\\://example.org/a\\,b"});
  EXPECT_EQ(r.records[0][9], "http://example.org/a,b");  // Apple's "\:"
}

TEST(VCardItems, LongAddressesAreLeftOutWholeAndNamed) {
  const std::string mail44 = "marie-catherine.de.la.fontaine@example.co.pl";
  // The length matters more than the text: it must exceed the 40 characters of a field. The phone
  // number of 41 is the nearest case, one too many, and the URL has 20 + 30 = 50.
  ASSERT_EQ(mail44.size(), 44u);
  testing::Read r = Card({"FN:Marie", "EMAIL:" + mail44, "EMAIL:m@x",
                          "URL:https://example.org/" + std::string(30, 'p'), "TEL:" + std::string(41, '1')});
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // The long address does not hold its place: the next one that fits moves up into E-mail, not
  // E-mail 2.
  EXPECT_EQ(r.records[0], Rec({"Marie", "", "", "m@x"}));
  const Summary& s = r.result.summary;
  EXPECT_EQ(s.itemsLeftOut, 3);
  // The notes follow the order of the fields, phone, e-mail, web address, though the card has the
  // phone last. Each names the line where the card begins, not that of the property.
  ASSERT_EQ(s.leftOutNotes.size(), 3u);
  EXPECT_EQ(s.leftOutNotes[0], "record 1 (card 1, line 1): Phone " + std::string(41, '1'));
  EXPECT_EQ(s.leftOutNotes[1], "record 1 (card 1, line 1): E-mail " + mail44);
  EXPECT_NE(s.leftOutNotes[2].find("web address https://example.org/"), std::string::npos);
  // An item left out whole is counted apart from a value cut short, and either way a strict run
  // ends with status 1.
  EXPECT_EQ(s.valuesCut, 0);
  EXPECT_EQ(ExitStatus(s, true), 1);
}

// Two lists are kept apart: noPlace for what may go without loss, and dropped for what counts as a
// change. LABEL can be in either: beside an ADR it repeats the address and is no loss, but in the
// second card it is the sole address and is dropped.
TEST(Summary, WhatHasNoPlaceIsListedButNoLoss) {
  testing::Read r = Card({"FN:Ada", "UID:urn:uuid:1", "REV:2024-01-01", "PRODID:-//x//EN",
                          "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ", "X-ABLABEL:Work", "TEL:1",
                          "ADR:;;1 Rd;Town;;;", "LABEL:1 Rd\\nTown"});
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  const Summary& s = r.result.summary;
  EXPECT_TRUE(s.Lossless());
  EXPECT_EQ(ExitStatus(s, true), 0);
  EXPECT_EQ(s.noPlace,
            (std::map<std::string, long long>{
                {"LABEL", 1}, {"PHOTO", 1}, {"PRODID", 1}, {"REV", 1}, {"UID", 1}, {"X-ABLABEL", 1}}));
  std::string text = SummaryText(s);
  EXPECT_NE(text.find("no place for them (no loss): LABEL: 1, PHOTO: 1"), std::string::npos) << text;
  // What holds data of the person's is a change: --strict refuses it.
  r = Card({"FN:Ada", "NICKNAME:Countess", "LABEL:1 Rd\\nTown"});
  EXPECT_EQ(r.result.summary.dropped, (std::map<std::string, long long>{{"LABEL", 1}, {"NICKNAME", 1}}));
  EXPECT_EQ(ExitStatus(r.result.summary, true), 1);
}

// LDIF as Thunderbird writes it.
const char* const kThunderbirdLdif =
    "dn: cn=Ada Lovelace,mail=ada@example.org\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "objectclass: organizationalPerson\n"
    "objectclass: inetOrgPerson\n"
    "objectclass: mozillaAbPersonAlpha\n"
    "givenName: Ada\n"
    "sn: Lovelace\n"
    "cn: Ada Lovelace\n"
    "mail: ada@example.org\n"
    "mozillaSecondEmail: countess@example.org\n"
    "modifytimestamp: 0\n"
    "telephoneNumber: +44 1\n"
    "mobile: +44 2\n"
    "street: 12 St Ja\n"
    " mes Sq\n"
    "l: London\n"
    "postalCode: SW1Y 4JH\n"
    "c: UK\n"
    "o: Engines Ltd\n"
    "title: Analyst\n"
    "description:: V3JvdGUgdGhlIG5vdGVz\n"
    "\n"
    "# a comment line\n"
    "dn:: Y249Wm/DqyBOb3dhaw==\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "cn:: Wm/DqyBOb3dhaw==\n"
    "jpegPhoto:: /9j/4AAQSkZJRgABAQ\n"
    " EASABIAAD\n"
    "telephoneNumber: 555\n"
    "\n"
    "dn: cn=Friends\n"
    "objectclass: top\n"
    "objectclass: groupOfNames\n"
    "cn: Friends\n"
    "member: cn=Ada Lovelace,mail=ada@example.org\n"
    "\n";

TEST(Ldif, ThunderbirdsAddressBook) {
  // The version line is optional in LDIF, so the same entries are read with and without it and
  // must give the same result.
  for (const std::string& text :
       {std::string(kThunderbirdLdif), "version: 1\n" + std::string(kThunderbirdLdif)}) {
    testing::Read r = ReadText(text, Options(Format::kLdif));
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    EXPECT_EQ(r.labels, VCardLabels());
    ASSERT_EQ(r.records.size(), 2u);
    // The street was folded within a word: the line break and the one blank after it go, so "12 St
    // Ja" and "mes Sq" join as "James". The description has a double colon, which marks its value
    // as base64.
    EXPECT_EQ(r.records[0], (Values{"Ada Lovelace", "+44 1", "+44 2", "ada@example.org",
                                    "countess@example.org", "12 St James Sq", "SW1Y 4JH London", "UK",
                                    "Engines Ltd - Analyst", "Wrote the notes"}));
    EXPECT_EQ(r.records[1], Rec({"Zo\x89 Nowak", "555"}));
    const Summary& s = r.result.summary;
    EXPECT_TRUE(s.Lossless()) << SummaryText(s);
    EXPECT_EQ(s.noPlace.at("LDIF group entries"), 1);
    EXPECT_EQ(s.noPlace.at("jpegphoto"), 1);
    // Five from the first person and two from the second. The group's three are not added, because
    // the group is counted as one entry. Attribute names are counted in lower case, hence
    // "jpegphoto" above.
    EXPECT_EQ(s.noPlace.at("objectclass"), 7);
  }
}

TEST(Ldif, OtherAttributesAndErrors) {
  // No blank line follows the entry, so the end of the text has to close the record as well.
  testing::Read r = ReadText("dn: cn=x\ncn: X\nmozillaNickname: Xy\nmail: x@y\n", Options(Format::kLdif));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0], Rec({"X", "", "", "x@y"}));
  EXPECT_EQ(r.result.summary.dropped.at("mozillanickname"), 1);
  r = ReadText("dn: cn=x\ncn: X\nthis line has no colon\n", Options(Format::kLdif));
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 3);
  // CR LF line ends and an empty file.
  r = ReadText("dn: cn=a\r\ncn: A\r\n\r\n", Options(Format::kLdif));
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0][0], "A");
  // A directory's own entries are no people, though they hold an ou.
  r = ReadText(
      "dn: ou=People,o=Firm\nobjectclass: top\nobjectclass: organizationalUnit\nou: People\n\n"
      "dn: cn=B,ou=People,o=Firm\nobjectclass: inetOrgPerson\ncn: B\nou: People\n",
      Options(Format::kLdif));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  ASSERT_EQ(r.records.size(), 1u);
  // For a person the ou is a value like any other and fills the company field, since the entry has
  // no o. The objectclass decides who is a person, not the attributes present.
  EXPECT_EQ(r.records[0], Rec({"B", "", "", "", "", "", "", "", "People"}));
  EXPECT_EQ(r.result.summary.noPlace.at("LDIF entries of no person"), 1);
  // An empty file is a valid one without entries: no error and no records, but the labels of the
  // contact table are still set.
  r = ReadText("", Options(Format::kLdif));
  EXPECT_TRUE(r.result.ok());
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.labels, VCardLabels());
}

}  // namespace
}  // namespace orbdex::formats
