// Cards out by their labels: vCard, LDIF and mutt's query format from a
// contact DataFile, from one a plain CSV made and from a book list (nothing
// invented: no TEL or EMAIL from a field that holds none); the spreadsheet
// options; and --find's exit statuses in every format.

#include <map>
#include <sstream>

#include "support/program.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

// Builds a LayoutHeader of ten records, one for each k from 1 to 10, whatever number of labels is
// given. The number k + 3 stands in both places, so k = 1 gives "10", "4", "1", "4" and the first
// label. A k beyond the end of the list gets an empty label; the test of labels.size() comes
// before the index, so the vector is never read past its end.
std::string Header(const std::vector<std::string>& labels) {
  std::string h;
  for (int k = 1; k <= 10; ++k)
    h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3),
              k <= static_cast<int>(labels.size()) ? labels[static_cast<std::size_t>(k - 1)] : ""}) +
         "\r\n";
  return h;
}

class CardsOutTest : public ProgramTest {
 protected:
  // The base class sets up first, since WriteFile and Path are its helpers. The three files differ
  // in what their labels say, which is what the exports go by: every kind of contact field, first
  // and last name apart, and no contact field but a title.
  void SetUp() override {
    ProgramTest::SetUp();
    // The gaps and doubles matter. Ada fills all ten fields, with two numbers in "Phone 2:";
    // Charles has a mail address but no phone; "No Mail" has a phone but no address. The byte 0x82
    // is an é in code page 437 and comes out as C3 A9 in UTF-8.
    WriteFile("contacts.dat", Header({"Name:", "Phone:", "Phone 2:", "E-mail:", "E-mail 2:", "Street:",
                                      "City:", "Country:", "Company:", "Note:"}) +
                                  Rec({"Ada Lovelace", "+44 20 1", "+44 20 2, +44 20 3", "ada@example.org",
                                       "ada@home.example", "12 St James Sq", "SW1Y 4JH London", "UK",
                                       "Engines - Analyst", "Caf\x82"}) +
                                  "\r\n" + Rec10({"Charles Babbage", "", "", "cb@example.org"}) + "\r\n" +
                                  Rec10({"No Mail", "+1 555"}) + "\r\n");
    // A CSV's header made these labels: first and last name apart.
    WriteFile("csv.dat",
              Header({"First name:", "Last name:", "Mobile:", "Email:", "Nickname:", "Birthday:"}) +
                  Rec10({"Grace", "Hopper", "+1 202", "grace@navy.example", "Amazing", "1906-12-09"}) +
                  "\r\n");
    // An ISBN is digits and hyphens much like a phone number, so this file shows that the label
    // decides what a value is, not its looks.
    WriteFile("books.dat", Header({"Title:", "Author:", "Year:", "ISBN:"}) +
                               Rec10({"The Hobbit", "Tolkien", "1937", "0-261-10221-4"}) + "\r\n");
  }
  // Runs the export and hands back its standard output. A wrong exit status is recorded without
  // ending the test, and the tool's own error text is printed with it, so the caller's comparison
  // still runs and shows what was written.
  std::string Out(const std::vector<std::string>& args, int code = 0) {
    ToolRun r = RunTool("orbdex-export", args);
    EXPECT_EQ(r.code, code) << r.err;
    return r.out;
  }
};

// The CSV's and the book list's outputs are compared whole, so one property too many fails as
// surely as one missing. Fields with no property of their own here, such as Nickname, become a
// NOTE that keeps the label in front of the value.
TEST_F(CardsOutTest, VCardByLabel) {
  EXPECT_EQ(Out({"--format=vcard", Path("csv.dat")}),
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:Grace Hopper\r\n"
            "N:Hopper;Grace;;;\r\n"
            "TEL;TYPE=cell:+1 202\r\n"
            "EMAIL:grace@navy.example\r\n"
            "NOTE:Nickname: Amazing\r\n"
            "NOTE:Birthday: 1906-12-09\r\n"
            "END:VCARD\r\n");
  // A book list: no TEL, EMAIL or N claims a value that is none.
  EXPECT_EQ(Out({"--format=vcard", Path("books.dat")}),
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:The Hobbit\r\n"
            "NOTE:Author: Tolkien\r\n"
            "NOTE:Year: 1937\r\n"
            "NOTE:ISBN: 0-261-10221-4\r\n"
            "END:VCARD\r\n");
  // One stretch covers Ada's card from FN to END, so order and completeness count. "+44 20 2, +44
  // 20 3" is split at the comma into two TEL lines. "SW1Y 4JH London" is split too: London goes to
  // the town's place in ADR and SW1Y 4JH to the postal code's. A field labelled "Note:" is written
  // without a label before it.
  const std::string contacts = Out({"--format=vcard", Path("contacts.dat")});
  EXPECT_NE(
      contacts.find("FN:Ada Lovelace\r\nN:Lovelace;Ada;;;\r\nTEL:+44 20 1\r\nTEL:+44 20 2\r\nTEL:+44 20 3\r\n"
                    "EMAIL:ada@example.org\r\nEMAIL:ada@home.example\r\n"
                    "ADR:;;12 St James Sq;London;;SW1Y 4JH;UK\r\nORG:Engines - Analyst\r\n"
                    "NOTE:Caf\xC3\xA9\r\nEND:VCARD\r\n"),
      std::string::npos)
      << contacts;
  // EMAIL follows N at once and END follows EMAIL, which shows that empty fields leave no empty
  // TEL, ADR or NOTE behind.
  EXPECT_NE(contacts.find("FN:Charles Babbage\r\nN:Babbage;Charles;;;\r\nEMAIL:cb@example.org\r\nEND:VCARD"),
            std::string::npos)
      << contacts;
}

// In LDIF one colon comes before plain text and two before base64. A value needs base64 when it
// holds a line break or a byte beyond ASCII, among other cases, so the tests look at the colons as
// well as the values.
TEST_F(CardsOutTest, LdifByLabel) {
  EXPECT_EQ(Out({"--format", "ldif", Path("csv.dat")}),
            "version: 1\n\n"
            "dn: cn=Grace Hopper,mail=grace@navy.example\n"
            "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
            "objectClass: inetOrgPerson\n"
            "cn: Grace Hopper\nsn: Hopper\ngivenName: Grace\nmail: grace@navy.example\nmobile: +1 202\n"
            "description:: Tmlja25hbWU6IEFtYXppbmcKQmlydGhkYXk6IDE5MDYtMTItMDk=\n\n");
  // Not plain ASCII: base64; two entries of one name: dn made unique.
  WriteFile("two.dat", Header({"Name:", "E-mail:"}) +
                           Rec10({"Z\x94"
                                  "e, Jr",
                                  "z@x.example"}) +
                           "\r\n" +
                           Rec10({"Z\x94"
                                  "e, Jr",
                                  "z@x.example"}) +
                           "\r\n" + Rec10({"Solo"}) + "\r\n" + Rec10({}) + "\r\n" + Rec10({}) + "\r\n");
  // Five records go in: two alike in name and address, one with a name only, and two that are
  // empty. Each search below takes one entry's lines, so the order of the entries is not tested.
  const std::string ldif = Out({"--format=ldif", Path("two.dat")});
  EXPECT_NE(ldif.find("dn:: Y249WsO2ZVwsIEpyLG1haWw9ekB4LmV4YW1wbGU=\n"), std::string::npos)
      << ldif;  // cn=Zöe\, Jr,mail=...
  // The second of the two equal records. A directory takes a dn once only, so this one must differ
  // from the first although name and address are the same.
  EXPECT_NE(ldif.find("dn:: Y249WsO2ZVwsIEpyIDIsbWFpbD16QHguZXhhbXBsZQ==\n"), std::string::npos) << ldif;
  // With no address the dn is the cn alone. The search runs on into objectClass, so a stray
  // ",mail=" after the name would fail it.
  EXPECT_NE(ldif.find("dn: cn=Solo\nobjectClass: top\n"), std::string::npos) << ldif;
  // An empty record is still exported, and since a person entry must have a cn it gets "(no
  // name)".
  EXPECT_NE(ldif.find("dn: cn=(no name)\n"), std::string::npos) << ldif;
  // The number that makes a dn unique goes after the name: the first empty record keeps "(no
  // name)", the second becomes "(no name) 2".
  EXPECT_NE(ldif.find("dn: cn=(no name) 2\n"), std::string::npos) << ldif;
  // The name is cut at its last space, so "Jr" is the sn and the rest the givenName. Base64 is
  // chosen value by value: sn is plain ASCII and keeps its single colon between two encoded lines.
  EXPECT_NE(ldif.find("cn:: WsO2ZSwgSnI=\nsn: Jr\ngivenName:: WsO2ZSw=\n"), std::string::npos) << ldif;
  // The contact table: every field where it belongs.
  const std::string contacts = Out({"--format=ldif", Path("contacts.dat")});
  // Ada has two addresses; only the first goes into the dn, while both appear as mail lines.
  EXPECT_NE(contacts.find("dn: cn=Ada Lovelace,mail=ada@example.org\n"), std::string::npos) << contacts;
  // Unlike in the vCard, the town's field is not split: l holds "SW1Y 4JH London" whole. The phone
  // field with two numbers still gives two telephoneNumber lines, and the blank line at the end
  // closes the entry.
  EXPECT_NE(contacts.find("cn: Ada Lovelace\nsn: Lovelace\ngivenName: Ada\nmail: ada@example.org\n"
                          "mail: ada@home.example\ntelephoneNumber: +44 20 1\ntelephoneNumber: +44 20 2\n"
                          "telephoneNumber: +44 20 3\nstreet: 12 St James Sq\nl: SW1Y 4JH London\nc: UK\n"
                          "o: Engines - Analyst\ndescription:: Q2Fmw6k=\n\n"),
            std::string::npos)
      << contacts;
  // The line end right after the name shows that a record with a phone but no address gets no mail
  // part in its dn.
  EXPECT_NE(contacts.find("dn: cn=No Mail\n"), std::string::npos) << contacts;
  // The book list: a cn and the notes, nothing else claimed.
  const std::string books = Out({"--format=ldif", Path("books.dat")});
  // The whole output is searched, so this covers the dn lines as well as the attributes.
  EXPECT_EQ(books.find("mail"), std::string::npos);
  EXPECT_EQ(books.find("telephoneNumber"), std::string::npos);
  EXPECT_NE(books.find("dn: cn=The Hobbit\n"), std::string::npos) << books;
}

// mutt's query_command output, read back the way mutt reads it.
TEST_F(CardsOutTest, MuttQueryFormat) {
  // --find picks records, not addresses: "example.org" is in Ada's first address only, yet her
  // second, at home.example, is listed too. That makes 2 lines for Ada and 1 for Charles, the 3 of
  // the first line.
  ToolRun r = RunTool("orbdex-export", {"--format", "mutt", "--find", "example.org", Path("contacts.dat")});
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);
  std::string first;
  // mutt takes the first line as a message and not as an entry, so it is read apart from the rest.
  std::getline(in, first);
  EXPECT_EQ(first, "orbdex: 3 matches");
  std::vector<std::array<std::string, 3>> entries;
  for (std::string line; std::getline(in, line);) {
    std::array<std::string, 3> e;
    std::istringstream fields(line);
    for (std::string& f : e) std::getline(fields, f, '\t');
    entries.push_back(e);
  }
  // Address, name, then the first phone number only, although Ada has three. Charles has none, and
  // his third value is empty.
  const std::vector<std::array<std::string, 3>> expected = {{"ada@example.org", "Ada Lovelace", "+44 20 1"},
                                                            {"ada@home.example", "Ada Lovelace", "+44 20 1"},
                                                            {"cb@example.org", "Charles Babbage", ""}};
  EXPECT_EQ(entries, expected);
  // Without a match the message line is still written, and the status is 1.
  ToolRun none = RunTool("orbdex-export", {"--format=mutt", "--find", "nobody", Path("contacts.dat")});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "orbdex: 0 matches\n");
}

// As with grep, 0 means found, 1 means nothing found and 2 means trouble, here a file that is not
// there. A script may rely on this whatever the format, so every format is tried.
TEST_F(CardsOutTest, FindExitsLikeGrepInEveryFormat) {
  for (const char* format : {"tsv", "csv", "json", "vcard", "ldif", "mutt"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(RunTool("orbdex-export", {"--format", format, "--find", "Lovelace", Path("contacts.dat")}).code,
              0);
    EXPECT_EQ(RunTool("orbdex-export", {"--format", format, "--find", "Nobody", Path("contacts.dat")}).code,
              1);
    EXPECT_EQ(RunTool("orbdex-export", {"--format", format, "--find", "x", Path("missing.dat")}).code, 2);
  }
  // Without --find there is nothing to miss, and a good export ends with 0.
  EXPECT_EQ(RunTool("orbdex-export", {Path("contacts.dat")}).code, 0);
}

// The code page 437 bytes are chosen by what windows-1252 can hold: é (0x82) and the pound sign
// (0x9C) are in it, the box-drawing character 0xCD is not.
TEST_F(CardsOutTest, ForSpreadsheets) {
  WriteFile("s.dat", Header({"Name:", "Price:"}) + Rec10({"Caf\x82", "5 \x9C", "\xCD\xCD"}) + "\r\n");
  EXPECT_EQ(Out({"--bom", "--format=csv", Path("s.dat")}),
            "\xEF\xBB\xBFName,Price,,,,,,,,\r\nCaf\xC3\xA9,5 \xC2\xA3,\xE2\x95\x90\xE2\x95\x90,,,,,,,\r\n");
  // With no --format the output is TSV without a row of labels: right after the three bytes of the
  // mark comes the C of "Café". The literal is in two parts because a C straight after \xBF would
  // be read as one more hex digit.
  EXPECT_EQ(Out({"--bom", Path("s.dat")}).substr(0, 4),
            "\xEF\xBB\xBF"
            "C");
  ToolRun w = RunTool("orbdex-export", {"--encoding", "windows-1252", "--format=csv", Path("s.dat")});
  EXPECT_EQ(w.code, 0);
  EXPECT_EQ(w.out, "Name,Price,,,,,,,,\r\nCaf\xE9,5 \xA3,??,,,,,,,\r\n");
  EXPECT_EQ(w.err, "orbdex-export: 2 characters windows-1252 lacks written as \"?\"\n");
  // Each row gives the options and a piece of the message they must bring. The input file itself
  // is good, so the refusal can come from the options alone.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--bom", "--format=json"}, "--bom is for CSV and TSV"},
      {{"--bom", "--encoding=cp437"}, "--bom is for UTF-8 only"},
      {{"--bom", "--encoding=windows-1252"}, "--bom is for UTF-8 only"},
      {{"--encoding=windows-1252", "--format=vcard"}, "vCard is written in UTF-8 only"},
      {{"--encoding=latin2"}, "unknown encoding 'latin2'"},
      {{"--format=xml"}, "unknown format 'xml'"},
  };
  // The path depends on the running test, so it is added to a copy of the row's arguments and not
  // kept in the table.
  for (const auto& r : refused) {
    std::vector<std::string> args = r.args;
    args.push_back(Path("s.dat"));
    ToolRun t = RunTool("orbdex-export", args);
    EXPECT_EQ(t.code, 2);
    EXPECT_NE(t.err.find(r.says), std::string::npos) << t.err;
  }
}

}  // namespace
}  // namespace orbdex::test
