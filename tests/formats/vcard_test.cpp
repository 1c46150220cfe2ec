// vCards as phones, mail programs and address books write them (RFC 2426,
// RFC 6350, and vCard 2.1's quoted-printable), and the vCard 4.0 writer.

#include "formats/vcard.h"

#include <gtest/gtest.h>

#include "support.h"

namespace orbdex::formats {
namespace {

using testing::Options;
using testing::ReadText;
using testing::Rec;

// Read in bulk (runs of plain ASCII at once), and held to the byte-by-byte
// reading.
testing::Read Cards(const std::string& text, Encoding e = Encoding::kUtf8) {
  return testing::ExpectBulkAsBytewise(text, Options(Format::kVCard, e));
}

// Lines given without ends, joined with CR LF.
std::string Crlf(std::initializer_list<const char*> lines) {
  std::string s;
  // The last line gets its CR LF too, so a card built here ends the way a complete file does.
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

TEST(VCard, ThreePointZeroCardOfAnAddressBook) {
  // The card covers the forms address books use: group prefixes (item1.), TYPE lists, a quoted
  // TYPE value, escaped commas and semicolons, and a photo folded over two lines. Two phones, two
  // e-mails and an address follow the first of their kind, to show where the surplus goes.
  testing::Read r = Cards(Crlf({
      "BEGIN:VCARD",
      "VERSION:3.0",
      "PRODID:-//Example//Address Book 1.0//EN",
      "N:Lovelace;Ada;Augusta;Lady;",
      "FN:Ada Lovelace",
      "ORG:Engines\\, Ltd;Research",
      "TITLE:Analyst",
      "item1.TEL;TYPE=CELL,pref:+44 20 7946 0000",
      "TEL;TYPE=HOME,VOICE:+44 20 7946 0001",
      "TEL;TYPE=\"work\":+44 20 7946 0002",
      "item2.EMAIL;TYPE=INTERNET:ada@example.org",
      "EMAIL;TYPE=INTERNET:ada@engines.example",
      "EMAIL:a@b.example",
      "ADR;TYPE=HOME:;Flat 2;12 St James Sq;London;Greater London;SW1Y 4JH;UK",
      "ADR;TYPE=WORK:;;1 Other Rd;Leeds;;;UK",
      "NOTE:Wrote the notes\\; in 1843\\nwith Babbage",
      "BDAY:1815-12-10",
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD",
      " /2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIf",
      "X-ABUID:1234",
      "END:VCARD",
  }));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels, VCardLabels());
  ASSERT_EQ(r.records.size(), 1u);
  // The first TEL and the first EMAIL get fields of their own; the later ones are joined with ", "
  // in the field after. The address is spread over three fields: "Flat 2" and the street, postal
  // code before town, then region and country. ORG's two parts are joined with ", " and TITLE
  // follows after " - ".
  EXPECT_EQ(r.records[0],
            (Values{"Ada Lovelace", "+44 20 7946 0000", "+44 20 7946 0001, +44 20 7946 0002",
                    "ada@example.org", "ada@engines.example, a@b.example", "Flat 2, 12 St James Sq",
                    "SW1Y 4JH London", "Greater London, UK", "Engines, Ltd, Research - Analyst",
                    "Wrote the notes; in 1843 with Babbage"}));
  const Summary& s = r.result.summary;
  EXPECT_EQ(s.replaced, 1);  // the line break in the note
  EXPECT_EQ(s.valuesCut, 0);
  // There is room for one address, so the ADR of the office is dropped. BDAY could have used the
  // last field, but the NOTE fills it; without a note the birthday is kept, as the second card of
  // EscapesAndGroupsAndSeveralCards shows.
  EXPECT_EQ(s.dropped, (std::map<std::string, long long>{{"ADR", 1}, {"BDAY", 1}}));
  // No loss: a DataFile has no place for these.
  EXPECT_EQ(s.noPlace, (std::map<std::string, long long>{{"PHOTO", 1}, {"PRODID", 1}, {"X-ABUID", 1}}));
}

TEST(VCard, FoldedLinesAreUnfolded) {
  // Unfolding must come before a line is split into name and value, since one fold here falls
  // inside the property name NOTE. Only the one blank or tab after the line break belongs to the
  // fold: "\t seventy" loses its tab and keeps its blank, so the words stay apart.
  testing::Read r = Cards(Crlf({
      "BEGIN:VCARD",
      "VERSION:4.0",
      "FN:Ada Love",
      " lace",
      "NO",
      " TE:a long note that a phone folded after",
      "\t seventy-five octets",
      "END:VCARD",
  }));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], "Ada Lovelace");
  // A field holds 40 characters. The text up to and including "after " takes 38, so two letters of
  // "seventy" remain and one cut value is counted.
  EXPECT_EQ(r.records[0][9], "a long note that a phone folded after se");
  EXPECT_EQ(r.result.summary.valuesCut, 1);
}

TEST(VCard, FourPointZeroUrisAndNoFn) {
  // This input has bare LF line ends. The scheme before a phone number is removed in either case,
  // "tel:" or "TEL:".
  testing::Read r = Cards(
      "BEGIN:VCARD\nVERSION:4.0\nN:M\xC3\xBCller;J\xC3\xBCrgen;;Dr.;\n"
      "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+49-89-555-0100\nTEL;VALUE=uri:TEL:+49-89-555-0101\n"
      "URL:https://example.org/jm\nEND:VCARD\n");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // Without FN the name is put together as given name, then family name, and the prefix "Dr." is
  // left out. The URL takes the last field because no NOTE claims it.
  EXPECT_EQ(r.records[0], (Values{"J\x81rgen M\x81ller", "+49-89-555-0100", "+49-89-555-0101", "", "", "", "",
                                  "", "", "https://example.org/jm"}));
  EXPECT_TRUE(r.result.summary.Lossless());
}

TEST(VCard, TwoPointOneQuotedPrintableAndCharsets) {
  // Version 2.1 allows parameters without a name, such as HOME, CELL or a lone QUOTED-PRINTABLE. A
  // quoted-printable value that ends in "=" goes on in the next line, which has no leading blank,
  // so ordinary unfolding would not join it. Each property is decoded by its own CHARSET.
  testing::Read r = Cards(Crlf({
      "BEGIN:VCARD",
      "VERSION:2.1",
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=89mile;Zo=C3=A9;;;",
      "TEL;HOME;VOICE:555-0100",
      "TEL;CELL:555-0101",
      "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:First line=0D=0Asecond line, =",
      "soft break=3D",
      "ADR;HOME;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:;;Rue de l'=C9glise 1;Li=E8ge;;4000;Belgique",
      "ORG;CHARSET=WINDOWS-1252:Caf=80",
      "TITLE;CHARSET=WINDOWS-1252;ENCODING=QUOTED-PRINTABLE:=93Boss=94",
      "END:VCARD",
  }));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  // The card has no FN: N's given and family name.
  EXPECT_EQ(r.records[0], (Values{"Zo\x82 \x90mile", "555-0100", "555-0101", "", "", "Rue de l'\x90glise 1",
                                  "4000 Li\x8A"
                                  "ge",
                                  "Belgique", "Caf=80 - \"Boss\"", "First line second line, soft break="}));
  // Unencoded, "=80" is text; the CR LF in the note is one blank.
  EXPECT_EQ(r.result.summary.replaced, 1);
  // These are the two curly quotation marks, 0x93 and 0x94 in Windows-1252, which become plain
  // ones. The accented letters have bytes in code page 437 and do not count.
  EXPECT_EQ(r.result.summary.transliterated, 2);
}

TEST(VCard, TwoPointOneCp1252Euro) {
  testing::Read r = Cards(
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=WINDOWS-1252;ENCODING=QUOTED-PRINTABLE:=80 5\r\n"
      "END:VCARD\r\n");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], "? 5");  // € has no code page 437 byte and no ASCII
  EXPECT_EQ(r.result.summary.replaced, 1);
}

TEST(VCard, CharactersOutsideCodePage437) {
  testing::Read r = Cards("BEGIN:VCARD\nFN:\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87\nEND:VCARD\n");
  ASSERT_TRUE(r.result.ok());
  // Łukasz Żółć: ó is 0xA2, but the word is written whole in Latin letters.
  EXPECT_EQ(r.records[0][0], "Lukasz Zolc");
  // The count is of characters changed: one in the first word and four in the second. The ó counts
  // as well, although it has a byte of its own, because its whole word is rewritten.
  EXPECT_EQ(r.result.summary.transliterated, 5);
}

TEST(VCard, EscapesAndGroupsAndSeveralCards) {
  // Reading must also bear a blank line between cards, a blank after "begin:vcard", property names
  // in lower case and a last line without an end.
  testing::Read r = Cards(
      "BEGIN:VCARD\nVERSION:3.0\nFN:A\\,B\\;C\\\\D\\xE\nitem9.EMAIL:x@y\nEND:VCARD\n"
      "\n"
      "begin:vcard \nversion:3.0\nfn:Second\nnote:\nbday:2000-01-01\nEND:VCARD");
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0][0], "A,B;C\\D\\xE");  // an unknown escape stays as it is
  EXPECT_EQ(r.records[0][3], "x@y");
  // An empty note does not occupy the last field, so the birthday can go there.
  EXPECT_EQ(r.records[1], (Values{"Second", "", "", "", "", "", "", "", "", "2000-01-01"}));
}

TEST(VCard, AnAgentCardInsideACardIsSkipped) {
  // The inner END:VCARD must close only the inner card. If it closed the outer one, TEL:777 would
  // stand outside any card and be an error, as the stray FN is in VCardErrors.
  testing::Read r =
      Cards(Crlf({"BEGIN:VCARD", "VERSION:2.1", "FN:Boss", "AGENT:", "BEGIN:VCARD", "VERSION:2.1",
                  "FN:Assistant", "TEL:555", "END:VCARD", "TEL:777", "END:VCARD"}));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0], Rec({"Boss", "777"}));
  // The whole inner card counts as one dropped AGENT; its own properties are not counted one by
  // one.
  EXPECT_EQ(r.result.summary.dropped.at("AGENT"), 1);
}

TEST(VCardErrors, NameTheLine) {
  struct {
    std::string input;
    long long line;
    const char* says;
  } cases[] = {
      {"BEGIN:VCARD\nFN:x\nEND:VCARD\nFN:stray\n", 4, "expected BEGIN:VCARD"},
      {"\n\nBEGIN:VCARD\nFN:x\n", 3, "no END:VCARD"},
      {"BEGIN:VCARD\nFN:x\nEND:VCARD\nEND:VCARD\n", 4, "expected BEGIN:VCARD"},
      {"BEGIN:VCARD\nNOTE;CHARSET=X-UNKNOWN:\xA4\nEND:VCARD\n", 2, "'X-UNKNOWN'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::Read r = Cards(c.input);
    // The line is optional, so it has to be checked before it is dereferenced below. A failure
    // here ends the test and skips the remaining cases.
    ASSERT_TRUE(r.result.errorLine);
    EXPECT_EQ(*r.result.errorLine, c.line) << r.result.error;
    EXPECT_NE(r.result.error.find(c.says), std::string::npos) << r.result.error;
  }
}

TEST(VCard, Cp437EncodingTakesBytesAsTheyAre) {
  testing::Read r =
      Cards("BEGIN:VCARD\r\nFN:Caf\x82\r\nNOTE;CHARSET=UTF-8:Caf\xC3\xA9\r\nEND:VCARD\r\n", Encoding::kCp437);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.records[0][0], "Caf\x82");
  EXPECT_EQ(r.records[0][9], "Caf\x82");  // its CHARSET wins
}

// The writer.
TEST(VCardWriter, WritesACard) {
  Values v = {
      "Ada Lovelace",   "555-0100",        "555-0101, 555-0102", "ada@example.org",        "",
      "12 St James Sq", "SW1Y 4JH London", "Greater London, UK", "Engines, Ltd - Analyst", "Caf\x82; 1843"};
  std::string card;
  AppendVCard(v, &card);
  // The writer takes the joined fields apart again: the last word of the name becomes the family
  // name, each phone gets its own TEL, and postal code, town, region and country return to their
  // places in ADR. "Engines, Ltd - Analyst" stays whole in ORG, with its comma escaped, and no
  // TITLE is written.
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\n"
            "VERSION:4.0\r\n"
            "FN:Ada Lovelace\r\n"
            "N:Lovelace;Ada;;;\r\n"
            "TEL:555-0100\r\n"
            "TEL:555-0101\r\n"
            "TEL:555-0102\r\n"
            "EMAIL:ada@example.org\r\n"
            "ADR:;;12 St James Sq;London;Greater London;SW1Y 4JH;UK\r\n"
            "ORG:Engines\\, Ltd - Analyst\r\n"
            "NOTE:Caf\xC3\xA9\\; 1843\r\n"
            "END:VCARD\r\n");
}

TEST(VCardWriter, EmptyRecordIsACardWithAnEmptyName) {
  std::string card;
  // FN is the one property vCard 4.0 demands, so it is written even when empty. N is left out.
  AppendVCard(Values{}, &card);
  EXPECT_EQ(card, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\r\nEND:VCARD\r\n");
}

TEST(VCardWriter, FoldsAtSeventyFiveOctetsOutsideCharacters) {
  // 40 box-drawing characters: three UTF-8 octets each.
  Values v = Rec({std::string(40, '\xCD')});
  // With its 120 octets of text, FN comes to 123 and N is longer still, so both need one fold.
  std::string card;
  AppendVCard(v, &card);
  std::size_t from = 0, lines = 0;
  while (from < card.size()) {
    std::size_t end = card.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    std::string line = card.substr(from, end - from);
    EXPECT_LE(line.size(), 75u) << line;
    // A fold line starts with a blank that is not part of the text, so the byte after it is
    // examined. The length check makes sure that byte exists. In UTF-8, bytes of the form 10xxxxxx
    // (0x80 after the mask) only continue a character.
    if (line.size() > 1) {  // no line begins inside a character
      EXPECT_NE(static_cast<unsigned char>(line[line[0] == ' ' ? 1 : 0]) & 0xC0, 0x80u) << line;
    }
    from = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 7u);  // BEGIN, VERSION, FN on two, N on two, END
  testing::Read r = Cards(card);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0], v);
}

// Reading a written card gives the record back.
TEST(VCardWriter, ImportGivesTheRecordBack) {
  // The second record has a town without a code and a country without a region; the third has a
  // company with an empty title. In the last field 0x09 and 0x0A are characters of code page 437,
  // so 0x0A must come back as itself, not as a line break, which the reader would turn into a
  // blank.
  std::vector<Values> records = {
      {"Ada Lovelace", "555-0100", "555-0101, 555-0102", "ada@example.org", "a@b.example, c@d.example",
       "Flat 2, 12 St James Sq", "SW1Y 4JH London", "Greater London, UK", "Engines, Ltd - Analyst",
       "First; second\\third"},
      Rec({"Springfield", "", "", "", "", "", "Springfield", "Germany"}),
      Rec({"M\x81ller \x9B \xE1", "", "", "", "", "", "80331 M\x81nchen", "", "Solo - ", "\x01\x09\x0A\xFF"}),
  };
  for (const Values& v : records) {
    SCOPED_TRACE(v[0]);
    std::string card;
    AppendVCard(v, &card);
    testing::Read r = Cards(card);
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0], v) << card;
    EXPECT_TRUE(r.result.summary.Lossless()) << SummaryText(r.result.summary);
  }
}

// No empty property but FN: further phones and e-mails are the card's first
// ones when those are empty, and a card without a name is named by its
// e-mail, else its company.
TEST(VCardWriter, NoEmptyPropertyButTheName) {
  // Neither case has an N line: a name borrowed from the e-mail or the company is not split into
  // family and given name.
  const struct {
    Values record;
    const char* card;
  } cases[] = {
      {Rec({"", "", "a second phone", "", "a@second.mail"}),
       "FN:a@second.mail\r\nTEL:a second phone\r\nEMAIL:a@second.mail\r\n"},
      {Rec({"", "", "", "", "", "", "", "", "Acme - Sales"}), "FN:Acme - Sales\r\nORG:Acme - Sales\r\n"},
  };
  for (const auto& c : cases) {
    std::string card;
    AppendVCard(c.record, &card);
    EXPECT_EQ(card, std::string("BEGIN:VCARD\r\nVERSION:4.0\r\n") + c.card + "END:VCARD\r\n");
  }
}

// Fields by their labels: a DataFile of any layout.
TEST(VCardWriter, FieldsByTheirLabels) {
  const Values labels = {
      "Surname:", "First name:", "Mobile:", "Fax", "Email 2:", "Town:", "Author:", "", "Notes:", "Phone:"};
  // The surname comes first here, yet FN puts the given name first, so order follows the labels'
  // meaning. Fields that fit no property become notes headed by their label, or by their number
  // from 1 when the label is empty: index 7 gives "Field 8". The empty phone writes nothing.
  const Values v = {"Lovelace", "Ada",     "+44 1", "+44 2", "a@b.org, c@d.org",
                    "London",   "Babbage", "x",     "n",     ""};
  std::string card;
  AppendVCard(CardOf(RolesOf(labels), labels, v), &card);
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:Ada Lovelace\r\n"
            "N:Lovelace;Ada;;;\r\n"
            "TEL;TYPE=cell:+44 1\r\n"
            "TEL;TYPE=fax:+44 2\r\n"
            "EMAIL:a@b.org\r\n"
            "EMAIL:c@d.org\r\n"
            "NOTE:Town: London\r\n"
            "NOTE:Author: Babbage\r\n"
            "NOTE:Field 8: x\r\n"
            "NOTE:n\r\n"
            "END:VCARD\r\n");
}

}  // namespace
}  // namespace orbdex::formats
