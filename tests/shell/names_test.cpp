// File names beyond ASCII through the whole program under a UTF-8 locale,
// and the command line's FILE names that no DataFileName can hold.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/writers_lock.h"
#include "screen/app.h"
#include "shell/command_line.h"
#include "shell/modes.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

class NamesRunTest : public ProgramTest {
 protected:
  // The program as ProgramTest::Run starts it, with the locale's UTF-8
  // names on and FILE from the command line.
  int RunUtf8(const Keys& keys, const std::string& file = "") {
    app_.reset();
    frontEnd_ = std::make_unique<HeadlessFrontEnd>();
    frontEnd_->Push(keys);
    console_ = std::make_unique<Console>(*frontEnd_);
    DriveMap drives;
    drives.roots[2] = driveC_;
    files_ = std::make_unique<FileSystem>(drives, work_);
    files_->SetUtf8Names(true);
    app_ = std::make_unique<App>(*console_, *files_, ProgramModes());
    return RunProgram(*app_, file);
  }
  std::string Row1(const std::string& mark) const {
    return RightTrim(frontEnd_->AtMark(mark).text[0].substr(0, 40));
  }
  std::string EnvLine(int n) const {
    std::istringstream in(ReadFile(EnvPath()));
    std::string line;
    for (int i = 0; i < n; ++i) std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // FILE as PrepareDataFile takes it, with UTF-8 names on as in the program.
  int Prepare(const std::string& file, std::string* err) {
    DriveMap drives;
    drives.roots[2] = driveC_;
    FileSystem f(drives, work_);
    f.SetUtf8Names(true);
    std::ostringstream e;
    int status = PrepareDataFile(f, file, e);
    *err = e.str();
    return status;
  }
  // The files in the working folder; the lock file of a DataFile that the
  // program holds open is no file of the user's, and left out.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_))
      if (!IsLockFileName(e.path().filename().string())) names.push_back(e.path().filename().string());
    return names;
  }

  std::unique_ptr<HeadlessFrontEnd> frontEnd_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<App> app_;
};

// "ä" typed at the new-file question makes "ä" in UTF-8 on disk, not the
// byte 0x84; the title bar shows the letter; the EnvironmentFile remembers
// the host's name, and the next start opens that same file and shows it so.
TEST_F(NamesRunTest, TypedNamesAreUtf8OnDiskAndRemembered) {
  ASSERT_EQ(RunUtf8(Keys().Esc().Text("K\x84se.dat").Enter().Mark("open").F(10)), 0);
  EXPECT_EQ(Row1("open").substr(0, 8), "K\x84se.dat");
  EXPECT_TRUE(Exists("K\xc3\xa4se.dat"));
  EXPECT_FALSE(Exists("K\x84se.dat"));
  EXPECT_EQ(EnvLine(2), "K\xc3\xa4se.dat");

  ASSERT_EQ(RunUtf8(Keys().Mark("again").F(10)), 0);
  EXPECT_EQ(Row1("again"), "K\x84se.dat         1/1              Browse");
  EXPECT_EQ(EnvLine(2), "K\xc3\xa4se.dat");

  // F4 with the letters typed again reaches the same file: no second one.
  ASSERT_EQ(RunUtf8(Keys().F(4).Text("k\x84SE.DAT").Enter().Mark("f4").F(10)), 0);
  EXPECT_EQ(Row1("f4").substr(0, 18), "k\x84SE.DAT         1");
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"K\xc3\xa4se.dat"});
  EXPECT_EQ(EnvLine(2), "k\xc3\xa4SE.DAT");  // as typed, in the host's bytes
}

// A file named by the code page 437 bytes (as an older version made it) is
// opened by the typed letters while no UTF-8 file of the name exists.
TEST_F(NamesRunTest, AnOldFileOfTheBytesIsStillFound) {
  WriteFile("\x94l.dat", DataFileBytes({Rec10({"old"})}));
  ASSERT_EQ(RunUtf8(Keys().Esc().Text("x.dat").Enter().F(4).Text("\x94l.dat").Enter().Mark("open").F(10)), 0);
  EXPECT_EQ(Row1("open"), "\x94l.dat           1/1              Browse");
  EXPECT_EQ(EnvLine(2), "\x94l.dat");
  EXPECT_FALSE(Exists("\xc3\xb6l.dat"));
}

// A typed name whose UTF-8 is longer than the 255 bytes kept, and a
// symlink loop: each refused with a code of its own, shown as any other
// code is; the open DataFile stays.
TEST_F(NamesRunTest, TypedNameTooLongForTheHostAndASymlinkLoop) {
  ASSERT_EQ(::symlink("loop-b", Path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", Path("loop-b").c_str()), 0);
  ASSERT_EQ(RunUtf8(Keys()
                        .Esc()
                        .Text(std::string(128, '\x84'))
                        .Enter()
                        .Mark("refused")
                        .Esc()
                        .Text("x.dat")
                        .Enter()
                        .F(4)
                        .Text("loop-a")
                        .Enter()
                        .Mark("loop")
                        .Esc()
                        .Mark("kept")
                        .F(10)),
            0);
  EXPECT_EQ(Row1("refused"), "Error 206:Other-Press <ESC>");
  EXPECT_EQ(Row1("loop"), "Error 40:Other-Press <ESC>");
  EXPECT_EQ(Row1("kept"), "x.dat            1/1              Browse");
  std::vector<std::string> left = WorkFiles();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"loop-a", "loop-b", "x.dat"}));
}

// FILE from the command line is the host's name: made and opened under its
// own bytes, shown by its code page 437 letters ("?" for none), remembered
// as given.
TEST_F(NamesRunTest, CommandLineFileShownByItsLetters) {
  std::string err;
  const std::string name = "M\xc3\xbcller \xd0\x96.dat";  // Müller Ж.dat
  ASSERT_EQ(Prepare(name, &err), 0) << err;
  EXPECT_TRUE(Exists(name));
  ASSERT_EQ(RunUtf8(Keys().Mark("open").F(10), name), 0);
  EXPECT_EQ(Row1("open"), "M\x81ller ?.dat     1/1              Browse");
  EXPECT_EQ(EnvLine(2), name);

  // A name that is no UTF-8 is the host's too: made under those very bytes.
  const std::string latin1 = "caf\xe9.dat";
  ASSERT_EQ(Prepare(latin1, &err), 0) << err;
  EXPECT_TRUE(Exists(latin1));
  ASSERT_EQ(RunUtf8(Keys().F(10), latin1), 0);
  EXPECT_EQ(EnvLine(2), latin1);
}

// FILE names no DataFileName holds, and names the host refuses: a message,
// status 2, nothing written.
TEST_F(NamesRunTest, CommandLineNamesRefused) {
  ASSERT_EQ(::symlink("loop-b", Path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", Path("loop-b").c_str()), 0);
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {std::string(256, 'x'),
       "orbdex: " + std::string(256, 'x') + ": the name is longer than 255 bytes, the longest kept\n"},
      {"/tmp/" + std::string(251, 'y'),
       "orbdex: /tmp/" + std::string(251, 'y') + ": the name is longer than 255 bytes, the longest kept\n"},
      {"two\r\nlines.dat",
       "orbdex: the FILE name holds a control byte (such as a line end); no such name is kept\n"},
      {"tab\there",
       "orbdex: the FILE name holds a control byte (such as a line end); no such name is kept\n"},
      {"loop-a", "orbdex: loop-a: Error 40:Other\n"},
      {"loop-b/cards.dat", "orbdex: loop-b/cards.dat: Error 40:Other\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Prepare(c.file, &err), 2) << c.file;
    EXPECT_EQ(err, c.message);
  }
  std::vector<std::string> left = WorkFiles();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"loop-a", "loop-b"}));
}

}  // namespace
}  // namespace orbdex::test
