// Other programs change the open DataFile between two keys: they append,
// replace it, cut it short or delete it. No line they wrote is ever lost,
// a delete is never carried out on a file that is not the one shown, and the
// user is told.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Changes or deletes d.dat while the program has it open, through a hook that runs between two
// keys, and then lets a command write. The first test pairs three kinds of change with five
// commands and compares the whole file with the records the change left, put through the command's
// expected effect. The second removes the file and follows the program to a new one. Lines are
// counted here by their CRs, so the total on the screen is checked without the program's own
// reader.
long long RefLineCount(const std::string& bytes) {
  return std::count(bytes.begin(), bytes.end(), '\r');
}

class ExternalChangeTest : public ProgramTest {
 protected:
  // The first fields are out of order, so the sort has work to do; b comes first and is the record
  // on the screen when the file changes.
  std::string Base() { return DataFileBytes({Rec10({"b"}), Rec10({"a"}), Rec10({"c"})}); }
  static std::string Header(const std::string& name3) {
    std::string h;
    for (int k = 1; k <= 10; ++k) {
      std::string name = k == 3 ? name3 : "Field" + std::string(k < 10 ? " " : "") + std::to_string(k) + ":";
      // Field k has its value at column 10 and its name at column 1, both on row k + 3, so field 3
      // stands on row 6.
      h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3), name}) + "\r\n";
    }
    return h;
  }
};

// What the other program does, and what the file then holds.
struct Change {
  const char* name;
  std::function<void(const std::string& dir)> apply;  // in the folder of d.dat
  std::vector<std::string> records;                   // the records of the file after the change
};

TEST_F(ExternalChangeTest, EveryWriteWorksOnTheFileAsItIsNow) {
  const std::vector<Change> changes = {
      {"a script appends",
       [](const std::string& dir) {
         std::ofstream(dir + "/d.dat", std::ios::app | std::ios::binary) << Rec10({"appended"}) << "\r\n";
       },
       {Rec10({"b"}), Rec10({"a"}), Rec10({"c"}), Rec10({"appended"})}},
      {"an editor saves a new file in its place",
       [](const std::string& dir) {
         std::ofstream(dir + "/new.tmp", std::ios::binary) << DataFileBytes({Rec10({"x"}), Rec10({"b"})});
         // The rename gives the name to another file. A handle opened earlier still reads the old
         // one, so only a fresh look at the name shows the change.
         std::filesystem::rename(dir + "/new.tmp", dir + "/d.dat");
       },
       {Rec10({"x"}), Rec10({"b"})}},
      {"it is cut short",
       [](const std::string& dir) {
         std::ofstream(dir + "/d.dat", std::ios::binary | std::ios::trunc) << DataFileBytes({Rec10({"b"})});
       },
       {Rec10({"b"})}},
  };
  // The edit starts from record b as shown. It is added at the end, because its old place may now
  // hold another record or none.
  const std::string edited = Rec10({"b", "edited"});
  const struct {
    const char* name;
    Keys keys;
    std::function<std::string(const std::vector<std::string>&)> want;
  } commands[] = {
      {"F7 deletes nothing", Keys().F(7).Enter(),
       [](const std::vector<std::string>& r) { return DataFileBytes(r); }},
      {"F8 appends", Keys().F(8),
       [](const std::vector<std::string>& r) {
         auto v = r;
         v.push_back(Rec10({}));
         return DataFileBytes(v);
       }},
      {"an edit is kept as a new record", Keys().F(9).Tab().Text("edited").F(2),
       [&](const std::vector<std::string>& r) {
         auto v = r;
         v.push_back(edited);
         return DataFileBytes(v);
       }},
      {"a new layout over every line", Keys().F(2).Down().Down().F(6).Text("Three:").Enter().F(10),
       [](const std::vector<std::string>& r) {
         // Only the header is new; the records come from the file as it is now, not as it was when
         // Layout was entered.
         std::string s = Header("Three:");
         for (const auto& x : r) s += x + "\r\n";
         return s;
       }},
      {"the sort sorts every line", Keys().F(6).F(6).Enter(),
       [](std::vector<std::string> r) {
         // A stable sort on the text before the first separator: records with equal first fields
         // keep their file order.
         std::stable_sort(r.begin(), r.end(), [](const std::string& a, const std::string& b) {
           return a.substr(0, a.find('\xFE')) < b.substr(0, b.find('\xFE'));
         });
         return DataFileBytes(r);
       }},
  };
  for (const auto& change : changes) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(change.name) + ", " + command.name);
      WriteFile("d.dat", Base());
      WriteEnv("d.dat");
      // The change comes after the first key (the screen is up), before
      // the command's keys.
      betweenKeys = [&](int n) {
        // Home is key 1. It gives the hook its moment while record 1 stays on the screen.
        if (n == 1) change.apply(work_);
      };
      WatchRow1();
      Run(Keys().Home().Then(command.keys).Mark("after").F(10));
      betweenKeys = nullptr;
      EXPECT_EQ(ReadFile("d.dat"), command.want(change.records));
      // The message may be gone before the next wait for a key, so it is looked for among all the
      // texts seen in row 1.
      EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "DataFile changed: read anew"), row1Seen.end());
      EXPECT_TRUE(LeftoverTemps().empty());
      // Browse shows the file read anew.
      std::string title = Row(At("after"), 1);
      // Ten of the lines are header. After the append and F8 the file has 15 lines, so the title
      // must say /5.
      EXPECT_NE(title.find("/" + std::to_string(RefLineCount(ReadFile("d.dat")) - 10)), std::string::npos)
          << title;
      EXPECT_NE(title.find("Browse"), std::string::npos) << title;
    }
  }
}

TEST_F(ExternalChangeTest, ADataFileGoneFromDiskIsSaidAndANewOneAskedFor) {
  const struct {
    const char* name;
    Keys keys;
  } commands[] = {
      {"F7", Keys().F(7)},
      {"F8", Keys().F(8)},
      {"an edit", Keys().F(9).Text("x").F(2)},
      {"leaving Layout", Keys().F(2).F(10)},
      {"the sort", Keys().F(6).F(6).Enter()},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    WriteFile("d.dat", Base());
    WriteEnv("d.dat");
    // The command before left this file behind, and an existing name would bring up the question
    // whether to replace it.
    std::filesystem::remove(Path("fresh.dat"));
    betweenKeys = [&](int n) {
      if (n == 1) std::filesystem::remove(Path("d.dat"));
    };
    Run(Keys()
            .Home()
            .Then(c.keys)
            .Mark("error")
            .Esc()
            .Mark("asked")
            .Text("fresh.dat")
            .Enter()
            .Mark("new")
            .F(10));
    betweenKeys = nullptr;
    EXPECT_EQ(Row(At("error"), 1), "Error 2:File not found-Press <ESC>");
    EXPECT_EQ(Row(At("asked"), 1), "Filename for New File:");
    EXPECT_EQ(Row(At("new"), 1), "fresh.dat        1/1              Browse");
    EXPECT_FALSE(Exists("d.dat"));  // nothing made in its place
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

}  // namespace
}  // namespace orbdex::test
