// Contacts as address books export them: contact lists (CSV) read by the
// column names of their header, columns chosen by name, LDIF, and what a
// record on the contact table keeps of them. The files are small ones
// written here in the habits of each program.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/contact_columns.h"
#include "formats/options.h"
#include "support.h"

namespace orbdex::formats {
namespace {

using testing::ExpectBulkAsBytewise;
using testing::Options;
using testing::ReadText;
using testing::Rec;

std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

struct ContactCase {
  const char* name;
  std::string csv;
  Values record;        // the first record
  const char* program;  // in the summary's reading
};

void PrintTo(const ContactCase& c, std::ostream* os) {
  *os << c.name;
}

class ContactList : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ContactList, PutsEachItemWhereItBelongs) {
  const ContactCase& c = GetParam();
  testing::Read r = ExpectBulkAsBytewise(c.csv, Options(Format::kCsv));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels, VCardLabels());
  ASSERT_GE(r.records.size(), 1u);
  EXPECT_EQ(r.records[0], c.record);
  EXPECT_NE(r.result.summary.reading.find(c.program), std::string::npos) << r.result.summary.reading;
  EXPECT_NE(SummaryText(r.result.summary).find("read as a contact list"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ContactList,
    ::testing::Values(
        // Google Contacts' first header set: "Type" columns, "* " for the
        // primary item, several items in one cell.
        ContactCase{
            "GoogleOld",
            Lines({"Name,Given Name,Additional Name,Family Name,Yomi Name,Name Prefix,Birthday,Notes,"
                   "Photo,Group Membership,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,"
                   "E-mail 2 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,"
                   "Address 1 - Type,Address 1 - Formatted,Address 1 - Street,Address 1 - City,"
                   "Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
                   "Organization 1 - Type,Organization 1 - Name,Organization 1 - Title,"
                   "Website 1 - Type,Website 1 - Value",
                   "Ada Lovelace,Ada,,Lovelace,,,1815-12-10,,https://photo.example/a,* myContacts,"
                   "Home,ada@home.example ::: a@b.example,* Work,ada@work.example,Home,+44 1,"
                   "* Mobile,+44 2 ::: +44 3,Home,\"12 St James Sq, London\",12 St James Sq,London,,"
                   ",SW1Y 4JH,UK,,Engines Ltd,Analyst,,https://ada.example"}),
            Values{"Ada Lovelace", "+44 2", "+44 1, +44 3", "ada@work.example",
                   "ada@home.example, a@b.example", "12 St James Sq", "SW1Y 4JH London", "UK",
                   "Engines Ltd - Analyst", "1815-12-10"},
            "Google Contacts"},
        // Google Contacts' second header set: "Label" columns, First/Last.
        ContactCase{
            "GoogleNew",
            Lines({"First Name,Middle Name,Last Name,Phonetic First Name,Nickname,File As,"
                   "Organization Name,Organization Title,Organization Department,Birthday,Notes,Photo,"
                   "Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,"
                   "Phone 2 - Label,Phone 2 - Value,Address 1 - Label,Address 1 - Street,"
                   "Address 1 - City,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country",
                   "Grace,Brewster,Hopper,,,,Navy,Rear Admiral,Computing,,Wrote COBOL,,* myContacts,"
                   "* Work,grace@navy.example,Mobile,555-0101,* Work,555-0100,Home,1 Main St,"
                   "Arlington,VA,22201,USA"}),
            Values{"Grace Brewster Hopper", "555-0100", "555-0101", "grace@navy.example", "", "1 Main St",
                   "22201 Arlington", "VA, USA", "Navy, Computing - Rear Admiral", "Wrote COBOL"},
            "Google Contacts"},
        // Outlook: Primary Phone first, the person's Title (Mr.) beside
        // the Job Title, Home and Business addresses.
        ContactCase{
            "Outlook",
            Lines({"Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,"
                   "Business Street,Business City,Business State,Business Postal Code,"
                   "Business Country/Region,Home Street,Home City,Home Postal Code,Home Country/Region,"
                   "Business Phone,Home Phone,Mobile Phone,Primary Phone,E-mail Address,"
                   "E-mail Display Name,E-mail 2 Address,Notes,Web Page,Categories",
                   "Mr.,Alan,M.,Turing,,NPL,,Scientist,,,,,,,Wilmslow,SK9,UK,0161 1,,07700 2,07700 2,"
                   "alan@npl.example,Alan Turing (alan@npl.example),turing@home.example,,"
                   "https://turing.example,Friends"}),
            Values{"Alan M. Turing", "07700 2", "0161 1", "alan@npl.example", "turing@home.example", "",
                   "SK9 Wilmslow", "UK", "NPL - Scientist", "https://turing.example"},
            "Outlook"},
        // Thunderbird: the mobile number past the tenth column.
        ContactCase{
            "Thunderbird",
            Lines({"First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,"
                   "Screen Name,Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,"
                   "Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Country,"
                   "Work Address,Work Address 2,Work City,Work State,Work ZipCode,Work Country,"
                   "Job Title,Department,Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,"
                   "Birth Day,Custom 1,Custom 2,Custom 3,Custom 4,Notes",
                   "Edsger,Dijkstra,Edsger W. Dijkstra,,ewd@utexas.example,,,,,,,+1 512 0,"
                   "Plataanstraat 5,,Nuenen,,5671 AL,Netherlands,,,,,,,Professor,,UT Austin,,,1930,05,"
                   "11,,,,,"}),
            Values{"Edsger W. Dijkstra", "+1 512 0", "", "ewd@utexas.example", "", "Plataanstraat 5",
                   "5671 AL Nuenen", "Netherlands", "UT Austin - Professor", "1930-05-11"},
            "Thunderbird"},
        // Order and missing columns do not matter; the names are compared
        // without case and blanks around them.
        ContactCase{"ReorderedAndShortened",
                    Lines({" e-mail address ,COMPANY,Last Name,mobile phone,First Name",
                           "kn@example.org,Stanford,Knuth,650 1,Donald"}),
                    Rec({"Donald Knuth", "650 1", "", "kn@example.org", "", "", "", "", "Stanford"}),
                    "Outlook"}),
    [](const ::testing::TestParamInfo<ContactCase>& i) { return i.param.name; });

TEST(ContactListRecognition, TheContactTableItselfIsReadByPosition) {
  // What orbdex-export writes of the contact table comes back byte for byte.
  testing::Read r = ExpectBulkAsBytewise(
      "Name,Phone,Phone 2,E-mail,E-mail 2,Street,City,Country,Company,Note\n"
      "Ada, 1 ,\"2, 3\",a@x,\"b@y, c@z\",Sq 1,SW1 London,\"Greater London, UK\",Engines,hi\n",
      Options(Format::kCsv));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels, VCardLabels());
  EXPECT_EQ(r.records[0], (Values{"Ada", " 1 ", "2, 3", "a@x", "b@y, c@z", "Sq 1", "SW1 London",
                                  "Greater London, UK", "Engines", "hi"}));
  EXPECT_EQ(r.result.summary.reading, "");
}

TEST(ContactListRecognition, NeedsANameAndAPhoneOrEmailColumn) {
  struct {
    const char* header;
    bool contacts;
  } cases[] = {
      {"Name,Phone", true},
      {"Display Name,Primary Email", true},
      {"Family Name,E-mail 1 - Value", true},
      {"Name,Street,City", false},      // no phone or e-mail
      {"Phone,E-mail,Company", false},  // no name
      {"Nome,Telefono,Email", false},   // another language: --columns or --contacts
      {"Field 1,Field 2,Field 3", false},
      // A table of one's own with a name and a phone among its columns.
      {"Name,Phone,Age,Hobby,Shoe size", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    testing::Read r = ReadText(std::string(c.header) + "\nx,y,z\n", Options(Format::kCsv));
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    EXPECT_EQ(r.labels == VCardLabels(), c.contacts);
    EXPECT_EQ(!r.result.summary.reading.empty(), c.contacts);
  }
}

// Of the columns that have a name, at least half must be the address
// books' own: exactly half is a contact list, one fewer is a table of
// one's own, read by position. Columns without a name do not count.
TEST(ContactListRecognition, HalfTheNamedColumnsKnownIsEnough) {
  struct {
    const char* header;
    const char* row;
    bool contacts;
  } cases[] = {
      {"Name,Phone,Age,Hobby", "Ada,555,36,chess", true},                               // 2 of 4
      {"Name,Phone,Age,Hobby,Shoe size", "Ada,555,36,chess,38", false},                 // 2 of 5
      {"Name,Phone,Age", "Ada,555,36", true},                                           // 2 of 3
      {"Name,E-mail,Phone,Age,Hobby,Pet", "Ada,a@x,555,36,chess,cat", true},            // 3 of 6
      {"Name,E-mail,Phone,Age,Hobby,Pet,Car", "Ada,a@x,555,36,chess,cat,Mini", false},  // 3 of 7
      {"Name,Phone,Age,Hobby,,", "Ada,555,36,chess,,", true},                           // 2 of 4 named
      {" NAME ,phone , age,Hobby", "Ada,555,36,chess", true},                           // case-blind, trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    testing::Read r =
        ExpectBulkAsBytewise(std::string(c.header) + "\n" + c.row + "\n", Options(Format::kCsv));
    ASSERT_TRUE(r.result.ok()) << r.result.error;
    ASSERT_EQ(r.records.size(), 1u);
    if (c.contacts) {
      // On the contact table: the name and the phone in their fields, the
      // columns of the file's own left out and counted.
      EXPECT_EQ(r.labels, VCardLabels());
      EXPECT_EQ(r.records[0][0], "Ada");
      EXPECT_EQ(r.records[0][1], "555");
      EXPECT_EQ(r.result.summary.dropped.count("Age") + r.result.summary.dropped.count("age"), 1u);
      EXPECT_NE(SummaryText(r.result.summary).find("read as a contact list"), std::string::npos);
    } else {
      // By position: every column where it stands, under its own name.
      EXPECT_NE(r.labels, VCardLabels());
      EXPECT_EQ(r.labels[0], "Name:");
      Values row;
      std::stringstream cells(c.row);
      std::string cell;
      for (std::size_t k = 0; std::getline(cells, cell, ','); ++k) row[k] = cell;
      EXPECT_EQ(r.records[0], row);
      EXPECT_EQ(r.result.summary.reading, "");
    }
  }
}

TEST(ContactListRecognition, ForcedEitherWay) {
  ReadOptions o = Options(Format::kCsv);
  o.contacts = false;
  testing::Read r = ReadText("Name,Phone,Age\nAda,1,36\n", o);
  EXPECT_EQ(r.records[0], Rec({"Ada", "1", "36"}));
  EXPECT_TRUE(r.result.summary.Lossless());
  // Read as a contact list, the column it has no place for is counted,
  // and the summary says how to read it by position.
  o.contacts.reset();
  r = ReadText("Name,Phone,Age\nAda,1,36\n", o);
  EXPECT_EQ(r.records[0], Rec({"Ada", "1"}));
  EXPECT_EQ(r.result.summary.dropped.at("Age"), 1);
  EXPECT_NE(SummaryText(r.result.summary).find("--no-contacts"), std::string::npos);
  // Forced, a header in another language still gives what it can.
  o.contacts = true;
  r = ReadText("Nome,Telefono\nAda,1\n", o);
  EXPECT_EQ(r.labels, VCardLabels());
  EXPECT_EQ(r.result.summary.dropped.at("Nome"), 1);
  o.header = false;
  EXPECT_FALSE(ReadText("Name,Phone\n", o).result.ok());
}

TEST(ContactList, NeverHalfAnAddress) {
  std::string longMail = "anna.maria.kowalska-wisniewsk@example.com.pl";  // 44 characters
  std::string csv =
      "Name,E-mail,E-mail 2,Phone,Mobile\n"
      "Anna," +
      longMail +
      ",school@example.com,555 0100,555 0101\n"
      "Ben,ben@example.org,\"" +
      std::string(20, 'x') + "@example.org ::: y@z\",1,2\n";
  testing::Read r = ExpectBulkAsBytewise(csv, Options(Format::kCsv));
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  ASSERT_EQ(r.records.size(), 2u);
  // The address too long is left out whole, never cut into one that looks right.
  EXPECT_EQ(r.records[0][3], "school@example.com");
  EXPECT_EQ(r.records[0][4], "");
  EXPECT_EQ(r.records[0][1], "555 0100");
  EXPECT_EQ(r.records[0][2], "555 0101");
  // Items join Phone 2 / E-mail 2 only while whole: the 32-character one
  // does not fit beside nothing else, the short one after it does.
  EXPECT_EQ(r.records[1][3], "ben@example.org");
  EXPECT_EQ(r.records[1][4], std::string(20, 'x') + "@example.org, y@z");
  const Summary& s = r.result.summary;
  EXPECT_EQ(s.itemsLeftOut, 1);
  EXPECT_EQ(s.valuesCut, 0);
  ASSERT_EQ(s.leftOutNotes.size(), 1u);
  EXPECT_EQ(s.leftOutNotes[0], "record 1 (line 2): E-mail " + longMail);
  EXPECT_FALSE(s.Lossless());
  EXPECT_NE(SummaryText(s).find(longMail), std::string::npos);
}

TEST(ContactList, PhoneTwoTakesWholeItemsOnly) {
  // Four further numbers of 9 characters: three fit in 40 with ", ", the
  // fourth is left out whole, and a shorter one after it still goes in.
  testing::Read r = ReadText(
      "Name,Phone 1 - Value\nA,111111111 ::: 222222222 ::: 333333333 ::: 444444444 ::: 555555555 ::: 66\n",
      Options(Format::kCsv));
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.records[0][1], "111111111");
  EXPECT_EQ(r.records[0][2], "222222222, 333333333, 444444444, 66");
  EXPECT_EQ(r.result.summary.itemsLeftOut, 1);
  EXPECT_NE(r.result.summary.leftOutNotes[0].find("Phone 2 555555555"), std::string::npos);
}

TEST(Columns, PicksByHeaderNameInTheirOrder) {
  ReadOptions o = Options(Format::kCsv);
  o.columns = {"e-mail", " Last Name ", "First Name"};
  testing::Read r = ExpectBulkAsBytewise("First Name,Last Name,E-Mail,Age\nAda,Lovelace,a@x,36\n", o);
  ASSERT_TRUE(r.result.ok()) << r.result.error;
  EXPECT_EQ(r.labels[0], "E-Mail:");
  EXPECT_EQ(r.labels[1], "Last Name:");
  EXPECT_EQ(r.labels[2], "First Name:");
  EXPECT_EQ(r.labels[3], "Field 4:");
  EXPECT_EQ(r.records[0], Rec({"a@x", "Lovelace", "Ada"}));
  EXPECT_EQ(r.result.summary.dropped.at("columns not chosen"), 1);
  EXPECT_NE(r.result.summary.reading.find("E-Mail, Last Name, First Name"), std::string::npos);
}

TEST(Columns, NameTheFault) {
  ReadOptions o = Options(Format::kCsv);
  o.columns = {"Name", "Fax"};
  testing::Read r = ReadText("Name,Phone\nA,1\n", o);
  ASSERT_TRUE(r.result.errorLine);
  EXPECT_EQ(*r.result.errorLine, 1);
  EXPECT_NE(r.result.error.find("'Fax'"), std::string::npos) << r.result.error;
  o.columns = {"Name"};
  o.header = false;
  EXPECT_FALSE(ReadText("Name,Phone\n", o).result.ok());
}

// The man page's table holds every name the reading knows.
TEST(ContactListRecognition, TheManPageListsEveryColumnName) {
  std::ifstream in(std::string(ORBDEX_SOURCE_DIR) + "/docs/orbdex-import.1");
  std::stringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  std::size_t from = page.find(".SS Column names");
  ASSERT_NE(from, std::string::npos);
  std::string table;
  for (std::size_t i = from; i < page.size() && page.compare(i, 4, ".SH ") != 0; ++i) {
    char c = page[i];
    if (c == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
    table.push_back(c == '\n' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const std::string& name : detail::ContactColumnNames()) {
    std::string n = name;
    if (std::size_t at = n.find(" N - "); at != std::string::npos) {
      // "phone N - value": the kind and the part, each listed.
      EXPECT_NE(table.find(n.substr(0, at)), std::string::npos) << name;
      EXPECT_NE(table.find(n.substr(at + 5)), std::string::npos) << name;
      continue;
    }
    for (const char* kind : {"home ", "business ", "work ", "other "})
      if (n.rfind(kind, 0) == 0) n = n.substr(std::string(kind).size());
    EXPECT_NE(table.find(n), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace orbdex::formats
