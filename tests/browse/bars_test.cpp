// What rows 1, 15 and 16 show when a command ends in Browse mode, with a
// layout that puts labels and values there: whether the record was drawn
// over the title bar and the key bar, or they over it, cell by cell.

#include "support/program.h"

namespace orbdex::test {
namespace {

// Text written over a row: at column `x`, in the normal attribute.
struct Over {
  int y, x;
  std::string text;
};

class BarsTest : public ProgramTest {
 protected:
  // The DataFile anew, two records.
  void Fresh() const {
    // Field 1 in the body; field 2's label at the title bar's start and its
    // value over the title; fields 3 and 4 on the key bar's two rows.
    std::string header = Rec({"10", "4", "1", "4", "Name:"}) + "\r\n" + Rec({"33", "1", "1", "1", "TOP"}) +
                         "\r\n" + Rec({"20", "15", "1", "15", "K15"}) + "\r\n" +
                         Rec({"8", "16", "36", "16", "K16"}) + "\r\n";
    for (int k = 5; k <= 10; ++k)
      header +=
          Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3), "F" + std::to_string(k)}) + "\r\n";
    WriteFile("l.dat",
              header + Rec({"Ada", "v2top", "v3", "v4"}) + "\r\n" + Rec({"Bob", "w2", "w3", "w4"}) + "\r\n");
    WriteEnv("l.dat");
  }

  static std::string Pad(std::string s) {
    s.resize(40, ' ');
    return s;
  }
  // Rows 1, 15 and 16 as the bars draw them, then `over` written on them.
  static void Expect(const Snapshot& s, const std::string& counter, const std::vector<Over>& over) {
    std::string text[3] = {Pad("l.dat"), Pad(kBrowseRow15), Pad(kBrowseRow16)};
    text[0].replace(17, counter.size(), counter);
    text[0].replace(34, 6, "Browse");
    std::string attrs[3] = {std::string(34, '.') + std::string(6, '#'), std::string(40, '#'),
                            std::string(40, '#')};
    for (const Over& o : over) {
      const int i = o.y == 1 ? 0 : o.y - 14;
      text[i].replace(static_cast<std::size_t>(o.x - 1), o.text.size(), o.text);
      attrs[i].replace(static_cast<std::size_t>(o.x - 1), o.text.size(), std::string(o.text.size(), '.'));
    }
    const int rows[3] = {1, 15, 16};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.text[static_cast<std::size_t>(rows[i] - 1)].substr(0, 40), text[i]) << "row " << rows[i];
      EXPECT_EQ(Attrs(s, rows[i]), attrs[i]) << "row " << rows[i];
    }
  }
  // The labels and values of a record on rows 1, 15 and 16.
  static std::vector<Over> Record(const std::string& v2, const std::string& v3, const std::string& v4) {
    return {{1, 33, v2}, {1, 1, "TOP"}, {15, 20, v3}, {15, 1, "K15"}, {16, 8, v4}, {16, 36, "K16"}};
  }
};

TEST_F(BarsTest, WhatEachWayBackToBrowseDrawsLast) {
  struct Case {
    const char* name;
    Keys keys;
    std::string counter;
    std::vector<Over> over;  // what stands over the two bars
    std::string field1;      // the highlighted value on row 4
  };
  const Case cases[] = {
      // The record, then the title bar and the key bar over it.
      {"Layout F10", Keys().F(2).F(10), "1/2", {}, "Ada"},
      {"Layout Esc after a new label", Keys().F(2).Down().F(6).Text("T2").Enter().Esc(), "1/2", {}, "Ada"},
      {"Util Esc", Keys().F(6).Esc(), "1/2", {}, "Ada"},
      {"Util F2", Keys().F(6).F(2), "1/2", {}, "Ada"},
      {"Import Esc", Keys().F(5).Esc(), "1/2", {}, "Ada"},
      // The bars, then the record over them.
      {"start-up", Keys(), "1/2", Record("v2top", "v3", "v4"), "Ada"},
      {"record move", Keys().Right(), "2/2", Record("w2", "w3", "w4"), "Bob"},
      {"delete", Keys().F(7).Enter(), "1/1", Record("w2", "w3", "w4"), "Bob"},
      {"delete answered n", Keys().F(7).Text("n").Enter(), "1/2", Record("v2top", "v3", "v4"), "Ada"},
      // The key bar, the record over it, then the title bar over both.
      {"Edit F2 after a change",
       Keys().F(9).Text("x").F(2),
       "2/2",
       {{15, 20, "v3"}, {15, 1, "K15"}, {16, 8, "v4"}, {16, 36, "K16"}},
       "xAda"},
      {"Edit F2 without one",
       Keys().F(9).F(2),
       "1/2",
       {{15, 20, "v3"}, {15, 1, "K15"}, {16, 8, "v4"}, {16, 36, "K16"}},
       "Ada"},
      // F8: the title bar, then the new empty record; the key bar is not
      // drawn again, so the last record's values stay on it.
      {"F8",
       Keys().F(8),
       "3/3",
       {{1, 1, "TOP"}, {15, 1, "K15"}, {15, 20, "v3"}, {16, 8, "v4"}, {16, 36, "K16"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    EXPECT_EQ(Run(Keys().Then(c.keys).Mark("end").F(10)), 0);
    const Snapshot& s = At("end");
    Expect(s, c.counter, c.over);
    EXPECT_EQ(Row(s, 4), RightTrim("Name:    " + c.field1));
    EXPECT_EQ(Attrs(s, 4), std::string(9, '.') + std::string(c.field1.size(), '#') +
                               std::string(31 - c.field1.size(), '.'));
  }
}

}  // namespace
}  // namespace orbdex::test
