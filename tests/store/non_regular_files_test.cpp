// Names that reach no regular file (a FIFO, a device, a folder, a socket),
// wherever the program takes a file: each is refused with code 5 at once,
// never read or waited on, and the program goes on. And a DataFile on a
// file system or in a folder that cannot be written: shown, every write
// refused before it starts, nothing lost.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

const char* const kRefused = "Error 5:No File access-Press <ESC>";

// Row 1 as the program shows it: the name, the counter, the mode.
std::string Title(const std::string& name, const std::string& counter, const std::string& mode) {
  std::string s = name;
  s.resize(17, ' ');
  s += counter;
  s.resize(33, ' ');
  s += std::string(7 - mode.size(), ' ') + mode;
  return s;
}

struct Kind {
  const char* name;
  // Makes one at `path`; a name of its own instead when `fixed` is set.
  std::function<void(const std::string& path)> make;
  const char* fixed = nullptr;
};

std::vector<Kind> Kinds() {
  return {
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0666); }},
      {"a symlink to a FIFO",
       [](const std::string& p) {
         ::mkfifo((p + "-fifo").c_str(), 0666);
         fs::create_symlink(p + "-fifo", p);
       }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a symlink to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"/dev/zero", nullptr, "/dev/zero"},
      {"a socket",
       [](const std::string& p) {
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         p.copy(a.sun_path, sizeof a.sun_path - 1);
         if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "no socket";
         ::close(s);
       }},
  };
}

class NonRegularFilesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("good.dat", DataFileBytes({Rec10({"good"})}));
    WriteFile("in.txt", "a\tb\r\n");
  }
};

TEST_F(NonRegularFilesTest, RefusedAtOnceWhereverAFileIsTaken) {
  struct Place {
    const char* name;
    bool byName;  // false: the non-regular file is the EnvironmentFile itself
    std::function<void(const std::string& odd)> before;
    std::function<Keys(const std::string& odd)> keys;
    std::vector<std::pair<const char*, std::string>> rows;  // row 1 at each mark
  };
  const std::string browse = Title("good.dat", "1/1", "Browse");
  const std::string import = Title("good.dat", "1/1", "Import");
  const std::vector<Place> places = {
      {"the DataFile the EnvironmentFile names",
       true,
       [this](const std::string& s) { WriteEnv(s); },
       [](const std::string&) {
         return Keys().Mark("refused").Esc().Mark("asked").Text("ok.dat").Enter().Mark("after");
       },
       {{"refused", kRefused},
        {"asked", "Filename for New File:"},
        {"after", Title("ok.dat", "1/1", "Browse")}}},
      {"F4",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) { return Keys().F(4).Text(s).Enter().Mark("refused").Esc().Mark("after"); },
       {{"refused", kRefused}, {"after", browse}}},
      {"F3's name",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) {
         return Keys().F(3).Text(s).Enter().Mark("refused").Esc().Mark("asked").Text("new.dat").Enter().Mark(
             "after");
       },
       {{"refused", kRefused},
        {"asked", "Filename for New File:"},
        {"after", Title("new.dat", "1/1", "Browse")}}},
      {"the EnvironmentFile",
       false,
       [](const std::string&) {},
       [](const std::string&) {
         return Keys().Mark("refused").Esc().Mark("asked").Text("ok.dat").Enter().Mark("after").F(10).Mark(
             "written");
       },
       // At the end it is not replaced either: said so.
       {{"refused", kRefused},
        {"asked", "Filename for New File:"},
        {"after", Title("ok.dat", "1/1", "Browse")},
        {"written", kRefused}}},
      {"the HelpFile typed at F1",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) { return Keys().F(1).Text(s).Enter().Mark("refused").Esc().Mark("after"); },
       {{"refused", kRefused}, {"after", browse}}},
      {"the HelpFile the EnvironmentFile names",
       true,
       [this](const std::string& s) { WriteEnv("good.dat", s); },
       [](const std::string&) { return Keys().F(1).Mark("refused").Esc().Mark("after"); },
       {{"refused", kRefused}, {"after", browse}}},
      {"a tab file to import",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) {
         return Keys().F(5).F(5).Text(s).Enter().Mark("refused").Esc().Mark("after");
       },
       {{"refused", kRefused}, {"after", import}}},
      {"a PhoneBook to import",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) {
         return Keys().F(5).F(9).Text(s).Enter().Mark("refused").Esc().Mark("after");
       },
       {{"refused", kRefused}, {"after", import}}},
      {"the new file of an import",
       true,
       [this](const std::string&) { WriteEnv("good.dat"); },
       [](const std::string& s) {
         return Keys().F(5).F(5).Text("in.txt").Enter().Text(s).Enter().Mark("refused").Esc().Mark("after");
       },
       {{"refused", kRefused}, {"after", import}}},
  };
  int tried = 0;
  for (const Kind& kind : Kinds()) {
    for (const Place& place : places) {
      if (!place.byName && kind.fixed) continue;
      SCOPED_TRACE(std::string(kind.name) + " as " + place.name);
      const std::string at = kind.fixed ? kind.fixed : place.byName ? Path("odd") : EnvPath();
      std::error_code ec;
      fs::remove(EnvPath(), ec);
      if (kind.make) kind.make(at);
      place.before(at);
      ChildResult r = InChild(
          [&] {
            Keys keys = place.keys(at);
            Run(keys.Esc().F(10));
            std::string rows;
            for (const auto& [mark, row] : place.rows) rows += Row(At(mark), 1) + "\n";
            // The non-regular file is still what it was.
            struct stat st {};
            rows += ::lstat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "kept" : "replaced";
            return rows;
          },
          5);
      std::string want;
      for (const auto& [mark, row] : place.rows) want += row + "\n";
      EXPECT_FALSE(r.timedOut) << "it blocked";
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.out, want + "kept");
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_TRUE(LeftoverTemps(driveC_ + "/_DAT").empty());
      EXPECT_TRUE(ReadFile("good.dat") == DataFileBytes({Rec10({"good"})}));
      if (!kind.fixed) {
        fs::remove_all(at, ec);
        fs::remove(at + "-fifo", ec);
      }
      fs::remove(Path("ok.dat"), ec);
      fs::remove(Path("new.dat"), ec);
      ++tried;
    }
  }
  std::cout << "non-regular files tried: " << tried << "\n";
}

// In a child with mounts of its own: the DataFile in `dir` (made read-only
// by `seal` after the file is written), every kind of write tried on it.
class ReadOnlyTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fs::create_directories(Path("ro"));
  }
  static std::string Original() { return DataFileBytes({Rec10({"r1", "one"}), Rec10({"r2", "two"})}); }

  void Check(const std::function<bool(const std::string& dir)>& seal) {
    const std::string dir = Path("ro");
    WriteEnv("ro/d.dat");
    ChildResult r = InChild([&] {
      if (!seal(dir)) return std::string("cannot");
      Run(Keys()
              .Mark("shown")
              .F(7)
              .Mark("delete")
              .Esc()
              .Mark("after delete")
              .F(8)
              .Mark("append")
              .Esc()
              .F(9)
              .End()
              .Text("x")
              .F(2)
              .Mark("edit")
              .Esc()
              .Mark("after edit")
              .F(2)
              .Down()
              .F(6)
              .Text("Two:")
              .Enter()
              .F(10)
              .Mark("layout")
              .Esc()
              .Mark("after layout")
              .F(6)
              .F(6)
              .Enter()
              .Mark("sort")
              .Esc()
              .Mark("after sort")
              .Right()
              .Mark("going on")
              .F(10));
      std::string rows;
      // A refused sort ends in Browse mode on record 1, as every sort does.
      for (const char* mark : {"shown", "delete", "after delete", "append", "edit", "after edit", "layout",
                               "after layout", "sort", "after sort"})
        rows += Row(At(mark), 1) + "\n";
      rows +=
          Row(At("after edit"), 4) + "\n" + Row(At("after layout"), 5) + "\n" + Row(At("going on"), 1) + "\n";
      rows += ReadFile("ro/d.dat") == Original() ? "unchanged" : "changed";
      return rows;
    });
    if (r.out == "cannot")
      GTEST_SKIP() << (::geteuid() == 0 ? "the system refused the test its own mounts: not tried"
                                        : "needs root for mounts of its own: not tried");
    EXPECT_TRUE(r.finished);
    const std::string browse1 = Title("ro/d.dat", "1/2", "Browse");
    EXPECT_EQ(r.out, browse1 + "\n" + kRefused + "\n" + browse1 + "\n" + kRefused + "\n" + kRefused + "\n" +
                         browse1 + "\n" + kRefused + "\n" + browse1 + "\n" + kRefused + "\n" + browse1 +
                         "\n" + "Field 1: r1\nField 2: one\n" + Title("ro/d.dat", "2/2", "Browse") +
                         "\nunchanged");
  }
};

TEST_F(ReadOnlyTest, OnAReadOnlyTmpfs) {
  Check([this](const std::string& dir) {
    return PrivateMounts() && MountTmpfs(dir, "1m", true, [&] { WriteFile(dir + "/d.dat", Original()); });
  });
}

TEST_F(ReadOnlyTest, InAReadOnlyBindMount) {
  WriteFile("ro/d.dat", Original());
  Check([](const std::string& dir) {
    return PrivateMounts() && ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  });
}

TEST_F(ReadOnlyTest, InAFolderInWhichNoFileCanBeMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "root makes files in any folder: the read-only mounts stand for it";
  WriteFile("ro/d.dat", Original());
  Check([](const std::string& dir) { return ::chmod(dir.c_str(), 0555) == 0; });
  ::chmod(Path("ro").c_str(), 0755);
}

}  // namespace
}  // namespace orbdex::test
