// Files behind DOS names, result codes, and the DOS text-file rules.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/append.h"
#include "platform/dos_names.h"
#include "platform/exit.h"
#include "platform/mapped_file.h"
#include "platform/text_file.h"
#include "store/lock.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

class FilesTest : public ProgramTest {
 protected:
  FileSystem Fs() {
    DriveMap d;
    d.roots[2] = driveC_;
    d.roots[3] = root_ + "/nowhere";  // D: names a folder that does not exist
    return FileSystem(d, work_);
  }
  int OpenCode(const std::string& name) {
    FileSystem fs = Fs();
    TextFile f(fs);
    f.OpenRead(name);
    return fs.TakeResult();
  }
};

TEST_F(FilesTest, NamesAndDrives) {
  FileSystem fs = Fs();
  std::string p;
  EXPECT_EQ(fs.Resolve("C:\\_DAT\\ORBDEX.ENV", &p), 0);
  EXPECT_EQ(p, driveC_ + "/_DAT/ORBDEX.ENV");
  EXPECT_EQ(fs.Resolve("c:/_dat/x", &p), 0);
  EXPECT_EQ(p, driveC_ + "/_DAT/x");  // an existing folder found case-blind, a new name kept
  EXPECT_EQ(fs.Resolve("C:name", &p), 0);
  EXPECT_EQ(p, driveC_ + "/name");
  EXPECT_EQ(fs.Resolve("sub\\f.dat", &p), 0);
  EXPECT_EQ(p, work_ + "/sub/f.dat");
  EXPECT_EQ(fs.Resolve("/etc/hostname", &p), 0);
  EXPECT_EQ(p, "/etc/hostname");
  EXPECT_EQ(fs.Resolve("E:\\x", &p), 15);
  EXPECT_EQ(fs.Resolve("D:\\x", &p), 3);  // a drive whose folder is missing
}

TEST_F(FilesTest, CaseBlindMatchOnlyWithoutAnExactFile) {
  WriteFile("Cards.DAT", "upper");
  FileSystem fs = Fs();
  std::string p;
  fs.Resolve("cards.dat", &p);
  EXPECT_EQ(p, work_ + "/Cards.DAT");
  WriteFile("cards.dat", "lower");
  fs.Resolve("cards.dat", &p);
  EXPECT_EQ(p, work_ + "/cards.dat");
  fs.Resolve("CARDS.dat", &p);
  EXPECT_EQ(p, work_ + "/Cards.DAT");  // the first match in byte order
}

TEST_F(FilesTest, OpenResultCodes) {
  WriteFile("here.txt", "x");
  std::filesystem::create_directories(work_ + "/dir");
  EXPECT_EQ(OpenCode("here.txt"), 0);
  EXPECT_EQ(OpenCode("HERE.TXT"), 0);
  EXPECT_EQ(OpenCode("missing.txt"), 2);
  EXPECT_EQ(OpenCode("nodir/missing.txt"), 3);
  EXPECT_EQ(OpenCode("here.txt/x"), 3);
  EXPECT_EQ(OpenCode("dir"), 5);
  EXPECT_EQ(OpenCode("Q:x"), 15);
  EXPECT_EQ(OpenCode(""), 2);
  if (::geteuid() != 0) {
    ::chmod(Path("here.txt").c_str(), 0);
    EXPECT_EQ(OpenCode("here.txt"), 5);
  }
}

TEST_F(FilesTest, ReadingFollowsTheTextFileRules) {
  WriteFile("t.txt", "ab\r\ncd\re\nf\r\n\x1Agh");
  FileSystem fs = Fs();
  TextFile f(fs);
  ASSERT_TRUE(f.OpenRead("t.txt"));
  EXPECT_EQ(f.ReadLine(255), "ab");
  EXPECT_EQ(f.ReadLine(1), "c");  // the rest of a long line is skipped
  EXPECT_EQ(f.ReadLine(255), "e\nf");
  EXPECT_TRUE(f.Eof());  // Ctrl-Z
  EXPECT_TRUE(f.Eoln());
  EXPECT_EQ(f.ReadLine(255), "");
  EXPECT_EQ(f.ReadByte(), 26);  // a byte 26 is read like any other
  EXPECT_EQ(f.ReadByte(), 'g');
  EXPECT_EQ(f.ReadByte(), 'h');
  EXPECT_TRUE(f.AtPhysicalEnd());
  EXPECT_EQ(f.ReadByte(), 26);  // at the physical end: 26, and no move
  EXPECT_EQ(f.ReadByte(), 26);
  f.Rewind();
  EXPECT_EQ(f.ReadByte(), 'a');
  f.Close();
}

TEST_F(FilesTest, ReadingBeyondOneBuffer) {
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "line " + std::to_string(i) + "\r\n";
  WriteFile("big.txt", big);
  FileSystem fs = Fs();
  TextFile f(fs);
  ASSERT_TRUE(f.OpenRead("big.txt"));
  int n = 0;
  std::string last;
  while (!f.Eof()) {
    last = f.ReadLine(255);
    ++n;
  }
  EXPECT_EQ(n, 30000);
  EXPECT_EQ(last, "line 29999");
}

TEST_F(FilesTest, WritingAndItsFailures) {
  FileSystem fs = Fs();
  TextFile f(fs);
  ASSERT_TRUE(f.Create("w.txt"));
  f.WriteLn("one");
  f.WriteByte(0xFE);
  f.Close();
  EXPECT_EQ(ReadFile("w.txt"), "one\r\n\xFE");
  EXPECT_FALSE(f.Create("nodir/w.txt"));
  EXPECT_EQ(fs.TakeResult(), 3);
  EXPECT_EQ(fs.TakeResult(), 0);  // reading the result clears it

  // A device is no file to write: /dev/full (a disk that is always full) is
  // refused before a byte goes to it. The real full disk is a small tmpfs
  // (fulldisk_test.cpp).
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(f.Create("/dev/full"));
    EXPECT_EQ(fs.TakeResult(), 5);
    EXPECT_FALSE(f.IsOpen());
  }
  // Injected faults map to their codes.
  const struct {
    FileOp op;
    int err, code;
  } cases[] = {{FileOp::Write, ENOSPC, 101}, {FileOp::Write, EDQUOT, 101}, {FileOp::Sync, ENOSPC, 101},
               {FileOp::Write, EIO, 162},    {FileOp::Close, EIO, 162},    {FileOp::Write, EACCES, 5}};
  for (const auto& c : cases) {
    fs.faultHook = [&](FileOp op, const std::string&) { return op == c.op ? c.err : 0; };
    ASSERT_TRUE(f.Create("w.txt"));
    f.Write("x");
    try {
      f.Close();
      ADD_FAILURE() << "no failure for op " << int(c.op);
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }
}

TEST_F(FilesTest, UntestedOperationsFailFatally) {
  FileSystem fs = Fs();
  TextFile f(fs);
  try {
    f.OpenReadOrFail("missing");
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  try {
    f.ReadByte();
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 103);  // not open
  }
  fs.faultHook = [](FileOp op, const std::string&) { return op == FileOp::Read ? EIO : 0; };
  WriteFile("r.txt", "abc");
  ASSERT_TRUE(f.OpenRead("r.txt"));
  try {
    f.ReadByte();
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 100);
  }
}

}  // namespace
}  // namespace orbdex::test

namespace orbdex::test {
namespace {

// Drive C: the environment's folder, else ~/.local/share/orbdex/C with ~
// from HOME or, without it, the password database; made only at its
// default place.
TEST_F(FilesTest, DriveCAndItsDefaultPlace) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  const char* drive = std::getenv("ORBDEX_DRIVE_C");
  const std::string savedDrive = drive ? drive : "";
  ::unsetenv("ORBDEX_DRIVE_C");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string savedXdg = xdg ? xdg : "";
  ::unsetenv("XDG_DATA_HOME");  // its place: tests/platform/names_test.cpp

  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  DriveMap d = DriveMap::FromEnvironment();
  EXPECT_TRUE(d.defaultDriveC);
  EXPECT_EQ(d.roots[2], root_ + "/home/.local/share/orbdex/C");
  MakeDefaultDriveC(d);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/home/.local/share/orbdex/C/_DAT"));

  ::unsetenv("HOME");
  DriveMap fromPasswd = DriveMap::FromEnvironment();
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(fromPasswd.roots[2], std::string(pw->pw_dir) + "/.local/share/orbdex/C");

  // A drive of the environment's is used as it is and never made.
  ::setenv("ORBDEX_DRIVE_C", (root_ + "/mine").c_str(), 1);
  DriveMap set = DriveMap::FromEnvironment();
  EXPECT_FALSE(set.defaultDriveC);
  MakeDefaultDriveC(set);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/mine"));
  FileSystem fs(set, work_);
  std::string p;
  EXPECT_EQ(fs.Resolve("C:\\_DAT\\ORBDEX.ENV", &p), 3);

  if (savedHome.empty())
    ::unsetenv("HOME");
  else
    ::setenv("HOME", savedHome.c_str(), 1);
  if (savedDrive.empty())
    ::unsetenv("ORBDEX_DRIVE_C");
  else
    ::setenv("ORBDEX_DRIVE_C", savedDrive.c_str(), 1);
  if (!savedXdg.empty()) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

}  // namespace
}  // namespace orbdex::test
