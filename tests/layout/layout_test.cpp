// The layout designer: the field list box, moving labels and values, names.

#include "screen/field_list.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Gives the expected top row of the field list box, 15 characters with the corners, and the title
// written over the border at (15 - length) / 2, rounded down. " SELECT " has 8 characters and
// starts at offset 3; a title of 13 starts at 1 and leaves just the corners; an empty one replaces
// nothing.
std::string Box(const std::string& title) {
  std::string top = "\xC9" + Repeat(0xCD, 13) + "\xBB";
  int t = (15 - static_cast<int>(title.size())) / 2;
  return top.replace(static_cast<std::size_t>(t), title.size(), title);
}

// Calls ShowFieldList directly on a headless console, with no program loop and no keys. The box
// starts at offset 24 of the 40-column screen, and field k stands in row k + 3. Each row is
// compared one column beyond the box, because long names can reach there.
TEST(FieldList, DrawWithTitlesAndLongNames) {
  HeadlessFrontEnd fe;
  Console con(fe);
  FileSystem files(DriveMap{}, "/");
  App app(con, files, ProgramModes());
  for (int k = 1; k <= 10; ++k) app.state.layout[k].name = "n" + std::to_string(k);
  // The box has room for 13 characters. Of these 15, the border replaces the 14th at Draw and the
  // "X" stays visible to its right. The 14 of the next name lose their last one to the border and
  // leave nothing outside.
  app.state.layout[3].name = "fifteen-chars-X";
  app.state.layout[4].name = "fourteen-chars";
  // Any value but 1 will do: it makes visible that Draw itself puts the selection back on the
  // first field.
  app.state.list.selection = 7;
  for (const std::string title : {" SELECT ", " SORT BY ", "thirteen-char", ""}) {
    SCOPED_TRACE(title);
    app.state.list.title = title;
    ShowFieldList(app, FieldListOp::Draw);
    EXPECT_EQ(app.state.list.selection, 1);
    EXPECT_EQ(con.RowText(3).substr(24), Box(title) + " ");
    EXPECT_EQ(con.RowText(4).substr(24), "\xBAn1           \xBA ");
    // The highlight covers the two characters of the name, not the whole width of the box.
    EXPECT_EQ(con.RowAttrs(4).substr(24), ".##.............");
    // At Draw the right border is written after a long name and stays.
    EXPECT_EQ(con.RowText(6).substr(24),
              "\xBA"
              "fifteen-chars\xBA"
              "X");
    EXPECT_EQ(con.RowText(7).substr(24),
              "\xBA"
              "fourteen-char\xBA ");
    EXPECT_EQ(con.RowText(13).substr(24), "\xBAn10          \xBA ");
    EXPECT_EQ(con.RowText(14).substr(24), "\xC8" + Repeat(0xCD, 13) + "\xBC ");
  }
  EXPECT_EQ(con.RowText(3).substr(27, 8), Repeat(0xCD, 8));  // an empty title leaves the border whole
  // The highlight rewrite writes a long name whole, over the border.
  ShowFieldList(app, FieldListOp::Down);
  ShowFieldList(app, FieldListOp::Down);
  EXPECT_EQ(con.RowText(6).substr(24),
            "\xBA"
            "fifteen-chars-X");
  EXPECT_EQ(con.RowAttrs(6).substr(24), "." + std::string(15, '#'));
  // Field 2 was highlighted between the two steps, so its row must be plain again in full.
  EXPECT_EQ(con.RowAttrs(5).substr(24), std::string(16, '.'));
  // Codes above 4 do nothing.
  ShowFieldList(app, std::uint8_t{5});
  EXPECT_EQ(app.state.list.selection, 3);
}

// Keeps the records apart from the header, so a test can write any header in front of them and
// later compare the file with the header it expects plus the same records_. Leaving the layout
// mode rewrites the file, and this comparison shows that only the header may change.
class LayoutTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The second record has eleven values and the third is a single value of 60 characters. Both
    // go beyond the ten fields of 40 that an import keeps, so a rewrite that cut or padded records
    // would show up in Data().
    records_ = Rec({"Ada", "London"}) + "\r\n" +
               Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}) + "\r\n" +
               std::string(60, 'L') + "\r\n";
    Write(DefaultHeader());
  }
  void Write(const std::string& header) {
    WriteFile("l.dat", header + records_);
    WriteEnv("l.dat");
  }
  std::string Data() const { return ReadFile("l.dat"); }
  // Finds the highlighted name in the box. Field k is in row k + 3, index k + 2 counted from 0,
  // and its name starts at offset 25, right after the border. The result is 0 if no name is
  // highlighted, as while the box is hidden.
  static int Selected(const Snapshot& s) {
    for (int k = 1; k <= 10; ++k)
      if (s.attrs[k + 2][25] == '#') return k;
    return 0;
  }
  std::string records_;
};

TEST_F(LayoutTest, EnteringShowsTheRecordUnhighlightedAndTheBox) {
  Run(Keys().F(2).Mark("layout"));
  const Snapshot& s = At("layout");
  EXPECT_EQ(Row(s, 1), "l.dat            1/3              Layout");
  EXPECT_EQ(Row(s, 15), "  Browse  MvLabel Rename           Exit");
  EXPECT_EQ(Row(s, 16), "Help          MvField");
  EXPECT_EQ(Row(s, 3), std::string(24, ' ') + Box(" SELECT "));
  EXPECT_EQ(Row(s, 4),
            "Field 1: Ada            \xBA"
            "Field 1:     \xBA");
  EXPECT_EQ(Row(s, 5),
            "Field 2: London         \xBA"
            "Field 2:     \xBA");
  // The 8 highlighted cells are "Field 1:" in the box. The record's own value on the left has no
  // highlight in this mode, unlike in Browse.
  EXPECT_EQ(Attrs(s, 4), std::string(25, '.') + std::string(8, '#') + std::string(7, '.'));
  EXPECT_EQ(Attrs(s, 5), std::string(40, '.'));
}

TEST_F(LayoutTest, SelectionMovesWithoutWrapping) {
  Run(Keys()
          .F(2)
          .Mark("0")
          .Up()
          .Mark("1")
          .Down()
          .Down()
          .Mark("3")
          .PgDn()
          .Mark("10")
          .Down()
          .Mark("10b")
          .PgUp()
          .Mark("1b"));
  const std::pair<const char*, int> expected[] = {{"0", 1},   {"1", 1},    {"3", 3},
                                                  {"10", 10}, {"10b", 10}, {"1b", 1}};
  for (const auto& [mark, field] : expected) EXPECT_EQ(Selected(At(mark)), field) << mark;
  // The beep count runs from the start of the session, so the last mark covers the keys pressed at
  // both ends of the list as well.
  EXPECT_EQ(At("1b").beepsSoFar, 0);
}

TEST_F(LayoutTest, MoveALabelAndAValue) {
  // Moves field 2's label from (1, 5) to (4, 6) and accepts with Enter, then moves field 10's
  // value from (10, 13) to (8, 3) and accepts with F9. PgDn is enough to reach field 10 because
  // accepting puts the selection back on field 1.
  Run(Keys()
          .F(2)
          .Down()
          .F(4)
          .Mark("placing")
          .Right()
          .Right()
          .Right()
          .Down()
          .Mark("moved")
          .Enter()
          .Mark("accepted")
          .PgDn()
          .F(5)
          .Down()
          .Down()
          .Mark("wrapped")
          .Left()
          .Left()
          .F(9)
          .Esc()
          .Mark("browse")
          .F(10));
  const Snapshot& p = At("placing");
  EXPECT_EQ(Row(p, 15), "                                  Cancel");
  EXPECT_EQ(Row(p, 16), "                              Accept");
  EXPECT_EQ(Row(p, 1).substr(34), "Layout");
  EXPECT_EQ(Row(p, 3), "");  // the box is gone
  EXPECT_EQ(p.cursorX, 1);
  EXPECT_EQ(p.cursorY, 5);
  EXPECT_EQ(At("moved").cursorX, 4);
  EXPECT_EQ(At("moved").cursorY, 6);
  EXPECT_EQ(Row(At("moved"), 6), "Field 3:");  // nothing drawn before Accept
  const Snapshot& a = At("accepted");
  // Field 3's label, written after field 2's, covers most of it.
  EXPECT_EQ(Row(a, 6), "Field 3: 2:" + std::string(13, ' ') +
                           "\xBA"
                           "Field 3:     \xBA");
  EXPECT_EQ(Row(a, 5),
            "         London         \xBA"
            "Field 2:     \xBA");
  EXPECT_EQ(Selected(a), 1);
  EXPECT_EQ(At("wrapped").cursorY, 3);  // 13, 14, then round to 3
  // The file: field 2's label at (4, 6), field 10's value at (8, 3).
  std::string header = DefaultHeader();
  // If the line to change is not in the header, find returns npos and replace throws, so a wrong
  // expectation cannot pass unnoticed.
  auto change = [&](const std::string& from, const std::string& to) {
    header.replace(header.find(from), from.size(), to);
  };
  // A header line holds the value's column and row, then the label's column and row, then the
  // name. Moving a label changes the middle pair, moving a value the first.
  change(Rec({"10", "5", "1", "5", "Field 2:"}), Rec({"10", "5", "4", "6", "Field 2:"}));
  change(Rec({"10", "13", "1", "13", "Field10:"}), Rec({"8", "3", "1", "13", "Field10:"}));
  EXPECT_EQ(Data(), header + records_);
  const Snapshot& b = At("browse");
  EXPECT_EQ(Row(b, 1).substr(34), "Browse");
  EXPECT_EQ(Attrs(b, 4).substr(9, 3), "###");
}

TEST_F(LayoutTest, CancelKeepsTheLayoutAndLeavingWritesNumbersInDecimal) {
  // The same numbers as in the default header in other spellings: "$A" is hexadecimal 10, and the
  // others carry a sign, a blank or zeros. As both moves are cancelled, the file can equal the
  // default header at the end only if leaving writes each number afresh.
  std::string header = Rec({"$A", "+4", " 1", "0004", "Field 1:"}) + "\r\n";
  std::string rest = DefaultHeader().substr(DefaultHeader().find("\r\n") + 2);
  Write(header + rest);
  Run(Keys()
          .F(2)
          .F(4)
          .Right()
          .Down()
          .Esc()
          .Mark("cancelled")
          .F(5)
          .Left()
          .F(10)
          .Mark("cancelled2")
          .F(2)
          .F(10));
  EXPECT_EQ(Selected(At("cancelled")), 1);
  EXPECT_EQ(Row(At("cancelled"), 4).substr(0, 12), "Field 1: Ada");
  EXPECT_EQ(Row(At("cancelled2"), 1).substr(34), "Layout");
  EXPECT_EQ(Data(), DefaultHeader() + records_);
}

TEST_F(LayoutTest, PlacingFromAPositionOutsideTheScreen) {
  // The label is at column 50 and row 20, beyond the 40 columns and below row 14. A step towards
  // the screen goes one cell at a time, while a step away from it wraps to column 1 or row 3.
  // Eighteen steps up pass row 3 after seventeen and wrap to 14.
  std::string header = Rec({"10", "4", "50", "20", "Far:"}) + "\r\n";
  header += DefaultHeader().substr(DefaultHeader().find("\r\n") + 2);
  const struct {
    Keys keys;
    int x, y;
  } cases[] = {
      {Keys().Up(), 50, 19},   {Keys().Down(), 50, 3},  {Keys().Right(), 1, 20},
      {Keys().Left(), 49, 20}, {Keys().Up(18), 50, 14},
  };
  for (const auto& c : cases) {
    // Each run saves the position it accepted, so the file must be written again before the next
    // case.
    Write(header);
    Keys keys = Keys().F(2).F(4);
    keys.Then(c.keys).Enter().F(2).F(10);
    Run(keys);
    EXPECT_EQ(state().layout[1].labelX, c.x);
    EXPECT_EQ(state().layout[1].labelY, c.y);
  }
}

TEST_F(LayoutTest, Rename) {
  // The question opens with the old name as its default. Text typed at once replaces it, whereas
  // End keeps it for editing: one Backspace and "#" turn "Field 2:" into "Field 2#", and eight
  // Backspaces empty it. The separator must be refused because it would split the name into two
  // values of the header line.
  const struct {
    const char* name;
    Keys keys;
    std::string label;
    int beeps;
  } cases[] = {
      {"twenty characters keep fifteen", Keys().Text("abcdefghijklmnopqrst").Enter(), "abcdefghijklmno", 0},
      {"Esc keeps the old name", Keys().Text("xyz").Esc(), "Field 2:", 0},
      {"an emptied answer keeps it", Keys().End().Backspace(8).Enter(), "Field 2:", 0},
      {"the default edited", Keys().End().Backspace().Text("#").Enter(), "Field 2#", 0},
      {"the field separator is refused",
       Keys()
           .Text("a\xFE"
                 "b")
           .Enter(),
       "Field 2:", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(DefaultHeader());
    Keys keys = Keys().F(2).Down().F(6).Mark("ask");
    keys.Then(c.keys).Mark("renamed").Esc().F(10);
    Run(keys);
    EXPECT_EQ(Row(At("ask"), 1), "Enter Field Name:Field 2:");
    EXPECT_EQ(Selected(At("renamed")), 1);
    EXPECT_EQ(Row(At("renamed"), 1).substr(34), "Layout");
    EXPECT_EQ(state().layout[2].name, c.label);
    EXPECT_EQ(At("renamed").beepsSoFar, c.beeps);
    std::string header = DefaultHeader();
    // Where the old name is kept this replaces it with itself, so one comparison serves all cases.
    header.replace(header.find("Field 2:"), 8, c.label);
    EXPECT_EQ(Data(), header + records_);
  }
}

TEST_F(LayoutTest, LeavingUnchangedStillRewritesAndShowsTheSameRecord) {
  Run(Keys().Right().Tab().F(2).Esc().Mark("b").F(10));
  EXPECT_EQ(Data(), DefaultHeader() + records_);
  EXPECT_EQ(Row(At("b"), 1), "l.dat            2/3              Browse");
  EXPECT_EQ(Row(At("b"), 4), "Field 1: 1");
  // Tab had moved the highlight to the second value. Coming back from the layout keeps the record
  // but starts again at its first value.
  EXPECT_EQ(Attrs(At("b"), 4).substr(9, 2), "#.");
  EXPECT_TRUE(LeftoverTemps().empty());
}

}  // namespace
}  // namespace orbdex::test
