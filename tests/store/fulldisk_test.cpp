// A disk that is really full (a small tmpfs, when the tests may mount one):
// every command that writes ends in the fatal path, the DataFile whole, and
// a new DataFile leaves no file.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/command_line.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

class FullDiskTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    disk_ = root_ + "/disk";
    std::filesystem::create_directories(disk_);
    if (::geteuid() != 0)
      whyNot_ = "needs root to mount a small tmpfs";
    else if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") == 0)
      mounted_ = true;
    else
      whyNot_ = std::string("the mount of a small tmpfs was refused: ") + std::strerror(errno);
  }
  void TearDown() override {
    // The last program's files may still be open on it: let go lazily.
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    ProgramTest::TearDown();
  }
  // Fills the disk but for `room` bytes.
  void Fill(std::size_t room) {
    std::ofstream f(disk_ + "/filler", std::ios::binary);
    std::string block(4096, 'f');
    auto space = std::filesystem::space(disk_);
    for (std::uintmax_t left = space.available; left > room + 4096; left -= 4096) f.write(block.data(), 4096);
    f.close();
    std::ofstream tail(disk_ + "/filler2", std::ios::binary);
    for (std::uintmax_t left = std::filesystem::space(disk_).available; left > room; --left) tail.put('g');
  }
  std::string disk_;
  bool mounted_ = false;
  std::string whyNot_;  // why no disk is mounted
};

TEST_F(FullDiskTest, EveryWritingCommandEndsFatallyAndTheDataFileStaysWhole) {
  if (!mounted_) GTEST_SKIP() << whyNot_ << ": the full disk is not tried";
  std::vector<std::string> recs;
  for (int i = 0; i < 400; ++i) recs.push_back(Rec10({"record " + std::to_string(i), "a value"}));
  // Ending at a page's end, the file needs a new page for any appended byte.
  std::string before = DataFileBytes(recs);
  recs.push_back(Rec10({"padding", std::string((8192 - (before.size() + 18) % 4096) % 4096, 'p')}));
  before = DataFileBytes(recs);
  ASSERT_EQ(before.size() % 4096, 0u);
  const struct {
    const char* name;
    Keys keys;
  } commands[] = {
      {"append", Keys().F(8)},
      {"delete", Keys().F(7).Enter()},
      {"edit save", Keys().F(9).Text("x").F(2)},
      {"layout save", Keys().F(2).Esc()},
      {"sort", Keys().F(6).F(6).Down().Enter()},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(disk_ + "/filler");
    std::filesystem::remove(disk_ + "/filler2");
    WriteFile(disk_ + "/d.dat", before);
    WriteEnv(disk_ + "/d.dat");
    Fill(0);
    Keys keys = c.keys;
    EXPECT_EQ(Run(keys.Mark("fatal").Esc()), 101);
    EXPECT_EQ(Row(At("fatal"), 1), "Fatal 101:Out of disk space-Press <ESC>");
    EXPECT_TRUE(ReadFile(disk_ + "/d.dat") == before) << "the DataFile changed";
    EXPECT_TRUE(LeftoverTemps(disk_).empty());
  }
}

// A new DataFile on a full disk (F3, and the command line before the
// screen starts): the fatal end, and no file at the name, not even an
// empty one.
TEST_F(FullDiskTest, ANewDataFileLeavesNoFile) {
  if (!mounted_) GTEST_SKIP() << "no small tmpfs to be had here (the test needs root and a mount); skipped";
  const std::string open = DataFileBytes({Rec10({"open"})});
  WriteFile(disk_ + "/d.dat", open);
  WriteEnv(disk_ + "/d.dat");
  Fill(0);
  EXPECT_EQ(Run(Keys().F(3).Text(disk_ + "/new.dat").Enter().Mark("fatal").Esc()), 101);
  EXPECT_EQ(Row(At("fatal"), 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_FALSE(Exists(disk_ + "/new.dat"));
  EXPECT_EQ(ReadFile(disk_ + "/d.dat"), open);
  EXPECT_TRUE(LeftoverTemps(disk_).empty());

  FileSystem files(DriveMap{}, work_);
  std::ostringstream err;
  // The failure goes up with its code to the start-up's handler.
  int code = 0;
  try {
    PrepareDataFile(files, disk_ + "/cl.dat", err);
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(Exists(disk_ + "/cl.dat"));
  EXPECT_TRUE(LeftoverTemps(disk_).empty());
}

}  // namespace
}  // namespace orbdex::test
