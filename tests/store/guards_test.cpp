// The small guards that the rest of the safety rests on, each tried where a
// fault in it would show: the lock's probe, the new file's lock in the
// moment after it is made, the change check's modification time, an empty
// line at the read buffer's edge, and the mapping of a file cut short.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fd.h"
#include "platform/mapped_file.h"
#include "platform/text_file.h"
#include "platform/writers_lock.h"
#include "store/datafile.h"
#include "store/lock.h"
#include "store/record_format.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

const char* const kRefused = "Error 5:No File access-Press <ESC>";

class GuardsTest : public ProgramTest {};

// The probe asks with a shared lock on the lock file: another program
// asking at the same moment (its own shared lock) is not taken for a
// holder; only a holder's exclusive lock is. A flock on the DataFile itself,
// shared or exclusive, as a user who may only read it can take, holds
// nothing.
TEST_F(GuardsTest, TheProbeTakesNoOneForAHolderButAHolder) {
  WriteFile("a.dat", DataFileBytes({Rec10({"a"})}));
  UniqueFd other(::open(Path("a.dat").c_str(), O_RDONLY));
  ASSERT_TRUE(other);
  for (int how : {LOCK_SH, LOCK_EX}) {
    ASSERT_EQ(::flock(other.get(), how | LOCK_NB), 0);
    EXPECT_FALSE(DataFileLock(Fs()).HeldElsewhere(Path("a.dat"))) << how;
    ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(Path("a.dat").c_str(), &st), 0);
  UniqueFd asker(::open(Path(LockFileName(st)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200));
  ASSERT_TRUE(asker);
  ASSERT_EQ(::flock(asker.get(), LOCK_SH | LOCK_NB), 0);
  EXPECT_FALSE(DataFileLock(Fs()).HeldElsewhere(Path("a.dat")));
  ASSERT_EQ(::flock(asker.get(), LOCK_UN), 0);
  ASSERT_EQ(::flock(asker.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(DataFileLock(Fs()).HeldElsewhere(Path("a.dat")));
}

// A new file is locked from the moment it is made: a second program that
// tries it before the program has read it (held at the first read) is
// refused.
TEST_F(GuardsTest, ANewFileIsLockedFromItsCreation) {
  const struct {
    const char* name;
    Keys keys;
  } makers[] = {
      {"F3", Keys().F(3).Text("n.dat").Enter()},
      {"Import F5", Keys().F(5).F(5).Text("in.txt").Enter().Text("n.dat").Enter()},
  };
  for (const auto& m : makers) {
    SCOPED_TRACE(m.name);
    WriteFile("a.dat", DataFileBytes({Rec10({"a"})}));
    WriteFile("in.txt", "x\ty\r\n");
    std::remove(Path("n.dat").c_str());
    WriteEnv("a.dat");
    std::string second;
    faultHook = [&](FileOp op, const std::string& path) {
      if (second.empty() && op == FileOp::OpenRead && path.find("n.dat") != std::string::npos) {
        ChildResult r = InChild([&] {
          WriteEnv("n.dat");
          Run(Keys().Mark("start").Esc().Esc().F(10));
          return Row(At("start"), 1);
        });
        second = r.out;
      }
      return 0;
    };
    Run(Keys(m.keys).Mark("made").F(10));
    faultHook = nullptr;
    EXPECT_EQ(Row(At("made"), 1), "n.dat            1/1              Browse");
    EXPECT_EQ(second, kRefused);
  }
}

// The change check looks at the modification time too: a file rewritten in
// place to the same size (an editor that writes over it) is not the file
// that was read, and a delete is not carried out on it.
TEST_F(GuardsTest, AChangeOfTheSameSizeIsAChange) {
  WriteFile("a.dat", DataFileBytes({Rec10({"a1"}), Rec10({"a2"})}));
  WriteEnv("a.dat");
  const std::string theirs = DataFileBytes({Rec10({"b1"}), Rec10({"b2"})});
  betweenKeys = [&](int n) {
    if (n != 1) return;
    struct stat before {};
    ::stat(Path("a.dat").c_str(), &before);
    std::fstream(Path("a.dat"), std::ios::in | std::ios::out | std::ios::binary) << theirs;
    // A modification time of its own, whatever the clock's grain.
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += 5;
    ::utimensat(AT_FDCWD, Path("a.dat").c_str(), times, 0);
  };
  WatchRow1();
  Run(Keys().Right().F(7).Enter().Mark("after").F(10));
  EXPECT_EQ(ReadFile("a.dat"), theirs);
  EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "DataFile changed: read anew"), row1Seen.end());
  EXPECT_EQ(Row(At("after"), 4), "Field 1: b2");
}

// The change check looks at the device too: a file on another file system
// that has the same inode number, size and modification time (a fresh
// tmpfs mounted over the folder, its first file) is another file.
TEST_F(GuardsTest, TheSameInodeOnAnotherDeviceIsAnotherFile) {
  const std::string dir = Path("mnt");
  std::filesystem::create_directories(dir);
  const std::string ours = DataFileBytes({Rec10({"a1"}), Rec10({"a2"})});
  const std::string theirs = DataFileBytes({Rec10({"b1"}), Rec10({"b2"})});
  ChildResult r = InChild([&] {
    if (!PrivateMounts() || !MountTmpfs(dir, "1m")) return std::string("cannot");
    WriteFile(dir + "/d.dat", ours);
    struct stat first {};
    ::stat((dir + "/d.dat").c_str(), &first);
    WriteEnv(dir + "/d.dat");
    std::string same;
    betweenKeys = [&](int n) {
      if (n != 1) return;
      if (!MountTmpfs(dir, "1m")) return;
      WriteFile(dir + "/d.dat", theirs);
      timespec times[2] = {first.st_atim, first.st_mtim};
      ::utimensat(AT_FDCWD, (dir + "/d.dat").c_str(), times, 0);
      struct stat second {};
      ::stat((dir + "/d.dat").c_str(), &second);
      same = second.st_ino == first.st_ino && second.st_size == first.st_size && second.st_dev != first.st_dev
                 ? "same"
                 : "differs";
    };
    WatchRow1();
    Run(Keys().Right().F(7).Enter().Mark("after").F(10));
    if (same != "same") return std::string("cannot");
    const bool told =
        std::find(row1Seen.begin(), row1Seen.end(), "DataFile changed: read anew") != row1Seen.end();
    return ReadFile(dir + "/d.dat") + (told ? "told" : "not told");
  });
  if (r.out == "cannot") GTEST_SKIP() << "no two tmpfs mounts with the same inode here";
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.out, theirs + "told");
}

// A DataFile with another hard link: a save gives the name that was opened
// a file of its own; the other name keeps the contents from before.
TEST_F(GuardsTest, ASaveGivesTheOpenedNameAFileOfItsOwn) {
  const std::string before = DataFileBytes({Rec10({"a1"}), Rec10({"a2"})});
  WriteFile("a.dat", before);
  ASSERT_EQ(::link(Path("a.dat").c_str(), Path("other.dat").c_str()), 0);
  WriteEnv("a.dat");
  Run(Keys().Right().F(7).Enter().F(10));
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Rec10({"a1"})}));
  EXPECT_EQ(ReadFile("other.dat"), before);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(Path("a.dat").c_str(), &a), 0);
  ASSERT_EQ(::stat(Path("other.dat").c_str(), &b), 0);
  EXPECT_EQ(a.st_nlink, 1u);
  EXPECT_EQ(b.st_nlink, 1u);
}

// An empty line whose line end stands at the read buffer's edge (its CR the
// buffer's last byte, or its LF the next buffer's first) is a line like any
// other for every reader: counted, passed and read past.
TEST_F(GuardsTest, AnEmptyLineAtTheBuffersEdgeIsALine) {
  constexpr std::size_t kBuffer = 1 << 16;
  for (int shift = -3; shift <= 2; ++shift) {
    SCOPED_TRACE("line end at the edge " + std::to_string(shift));
    // Filler records up to the place, then an empty line whose CR stands
    // at kBuffer - 1 + shift, then the record looked for.
    std::string bytes = DefaultHeader();
    const std::size_t target = kBuffer - 1 + static_cast<std::size_t>(shift + 3) - 3;
    std::int64_t records = 0;
    while (bytes.size() + 202 + 50 < target) {
      bytes += std::string(200, 'f') + "\r\n";
      ++records;
    }
    bytes += std::string(target - bytes.size() - 2, 'g') + "\r\n";
    ++records;
    ASSERT_EQ(bytes.size(), target);
    bytes += "\r\n";  // the empty line
    bytes += Rec10({"after"}) + "\r\n";
    WriteFile("e.dat", bytes);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("e.dat"), 0);
    EXPECT_EQ(data.recordCount(), records + 2);
    FieldValues v;
    data.Read(records + 2, &v);
    EXPECT_EQ(v[1], "after");
    data.Read(records + 1, &v);
    EXPECT_EQ(v[1], "");
    data.Read(records + 2, &v);  // passed forwards from the empty line
    EXPECT_EQ(v[1], "after");
    TextFile in(Fs());
    ASSERT_TRUE(in.OpenRead("e.dat"));
    EXPECT_EQ(CountLines(in), kLayoutLines + records + 2);
  }
}

// A page of a mapping that a file cut short takes away reads as zeros, and
// the mapping says it was damaged; the process lives on (it runs in a child,
// so that a SIGBUS would fail the test rather than end it).
TEST_F(GuardsTest, AMappedFileCutShortReadsAsZerosAndSaysSo) {
  const std::string bytes(3 * 4096 + 100, 'm');
  WriteFile("m.dat", bytes);
  ChildResult r = InChild([&] {
    MappedFile map = MapFileOrFail(Fs(), Path("m.dat"));
    if (::truncate(Path("m.dat").c_str(), 0) != 0) return std::string("no truncate");
    std::string seen;
    for (std::size_t at = 0; at < map.bytes().size(); at += 4096) seen.push_back(map.bytes()[at] ? 'm' : '0');
    return seen + (map.damaged() ? " damaged" : " whole");
  });
  EXPECT_TRUE(r.finished) << "the process did not live on";
  EXPECT_EQ(r.out, "0000 damaged");
}

}  // namespace
}  // namespace orbdex::test
