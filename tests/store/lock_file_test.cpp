// The lock file that the DataFile's lock is: it opens to those who may
// write the DataFile and to nobody else, one that a writer could not have
// made is not trusted, its holder's hold is checked against its name, a
// killed holder's is taken over, and the lock of a file the program just
// made passes to the DataFile without a gap.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/fd.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/writers_lock.h"
#include "store/lock.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 4510;   // the DataFile's owner
constexpr uid_t kReader = 4511;  // may only read it
constexpr gid_t kGroup = 4520;   // the DataFile's group

class LockFileTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("a.dat", DataFileBytes({Rec10({"a"})}));
  }
  struct stat StatOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return st;
  }
  // The lock file of the file at `name` now.
  std::string LockOf(const std::string& name) const { return Path(LockFileName(StatOf(name))); }
  int LockFilesHere() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(work_)) n += IsLockFileName(e.path().filename().string());
    return n;
  }
  // Whether another process finds `name` held.
  bool HeldForAnother(const std::string& name) {
    ChildResult r = InChild([&] {
      FileSystem files(DriveMap{}, work_);
      return std::string(DataFileLock(files).HeldElsewhere(name) ? "held" : "free");
    });
    EXPECT_TRUE(r.finished);
    return r.out == "held";
  }
  // `body` as the user `uid` (group `gid`), in a child; its answer.
  static std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
    ChildResult r = InChild([&] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        return std::string("no user");
      return body();
    });
    return r.finished ? r.out : "not finished";
  }
  static bool Root() { return ::geteuid() == 0; }
};

TEST_F(LockFileTest, ItsNameIsTheProgramsAndHidden) {
  struct stat st {};
  st.st_dev = 0xfe01;
  st.st_ino = 0x1a2b;
  EXPECT_EQ(LockFileName(st), ".orbdex.lock.fe01.1a2b");
  const struct {
    const char* name;
    bool is;
  } names[] = {
      {".orbdex.lock.fe01.1a2b", true},    {".orbdex.lock.0.1", true},
      {".orbdex.lock.fe01", false},        {".orbdex.lock..1a2b", false},
      {".orbdex.lock.fe01.", false},       {".orbdex.lock.FE01.1a2b", false},
      {".orbdex.lock.fe01.1a2b.x", false}, {"orbdex.lock.fe01.1a2b", false},
      {".orbdex.lock.notes", false},
  };
  for (const auto& n : names) EXPECT_EQ(IsLockFileName(n.name), n.is) << n.name;
}

// What a program that may write the DataFile could have made: a regular
// file of one name with write bits only, opening to no group or others
// that may not write the DataFile, whose owner may write it; or one that
// shows the DataFile's own owner, group and mode (as a file system without
// modes, FAT, shows every file).
TEST_F(LockFileTest, ALockFileIsTrustedOnlyWhereAWriterCouldHaveMadeIt) {
  constexpr uid_t kStranger = 4599;  // in no user database
  const struct {
    const char* name;
    mode_t fileMode;
    mode_t lockMode;  // with the type
    uid_t uid;
    gid_t gid;
    nlink_t links;
    bool trusted;
  } cases[] = {
      {"the owner's", 0644, S_IFREG | 0200, kOwner, kGroup, 1, true},
      {"root's", 0644, S_IFREG | 0200, 0, 0, 1, true},
      {"a reader's", 0644, S_IFREG | 0200, kReader, kReader, 1, false},
      {"read bits", 0644, S_IFREG | 0600, kOwner, kGroup, 1, false},
      {"a reader's with the file's mode", 0644, S_IFREG | 0644, kReader, kGroup, 1, false},
      {"the file's owner, group and mode (FAT)", 0755, S_IFREG | 0755, kOwner, kGroup, 1, true},
      {"the group's bits for the group", 0664, S_IFREG | 0220, kOwner, kGroup, 1, true},
      {"the group's bits for another group", 0664, S_IFREG | 0220, kOwner, kGroup + 1, 1, false},
      {"the group's bits where the group may not write", 0644, S_IFREG | 0220, kOwner, kGroup, 1, false},
      {"a user the system does not know, of a group that may write", 0664, S_IFREG | 0200, kStranger, kGroup,
       1, true},
      {"a user the system does not know, no group may write", 0644, S_IFREG | 0200, kStranger, kGroup, 1,
       false},
      {"others' bits where others may not write", 0664, S_IFREG | 0202, kOwner, kGroup, 1, false},
      {"others' bits where others may write", 0666, S_IFREG | 0222, kReader, kReader, 1, true},
      {"set-user-ID", 0644, S_IFREG | 04200, kOwner, kGroup, 1, false},
      {"another hard link", 0644, S_IFREG | 0200, kOwner, kGroup, 2, false},
      {"a symlink", 0644, S_IFLNK | 0777, kOwner, kGroup, 1, false},
      {"a FIFO", 0644, S_IFIFO | 0200, kOwner, kGroup, 1, false},
  };
  for (const auto& c : cases) {
    struct stat file {
    }, lock{};
    file.st_mode = S_IFREG | c.fileMode;
    file.st_uid = kOwner;
    file.st_gid = kGroup;
    file.st_nlink = 1;
    lock.st_mode = c.lockMode;
    lock.st_uid = c.uid;
    lock.st_gid = c.gid;
    lock.st_nlink = c.links;
    EXPECT_EQ(TrustedLockFile(lock, file), c.trusted) << c.name;
  }
}

// Only the write bits of the DataFile's mode, its group, and (made by root)
// its owner where that owner may write it: who may only read the file
// cannot open the lock file.
TEST_F(LockFileTest, ItOpensToTheDataFilesWritersAlone) {
  if (!Root()) GTEST_SKIP() << "needs root to give the DataFile another owner";
  const struct {
    mode_t file;
    mode_t lock;
    uid_t owner;  // of the lock file
  } cases[] = {
      {0644, 0200, kOwner}, {0664, 0220, kOwner}, {0666, 0222, kOwner},
      {0600, 0200, kOwner}, {0460, 0220, 0},  // the owner may not write it: root keeps the lock file
  };
  for (const std::string& dir : {root_, work_}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  FileSystem files(DriveMap{}, work_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(::chown(Path("a.dat").c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(Path("a.dat").c_str(), c.file), 0);
    DataFileLock lock(files);
    ASSERT_TRUE(lock.Take("a.dat"));
    const struct stat st = StatOf(LockOf("a.dat"));
    EXPECT_EQ(st.st_mode & 07777, c.lock);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(AsUser(kReader, kReader,
                     [&] {
                       const bool opened = UniqueFd(::open(LockOf("a.dat").c_str(), O_WRONLY)).valid() ||
                                           UniqueFd(::open(LockOf("a.dat").c_str(), O_RDONLY)).valid();
                       return std::string(opened ? "opened" : "refused");
                     }),
              (c.file & 0002) ? "opened" : "refused");
  }
}

// A save gives the new file the old one's mode: the lock file that passes
// to it follows, as the lock passes from the old file to the new one.
TEST_F(LockFileTest, TheLockFileFollowsTheModeASaveGives) {
  FileSystem files(DriveMap{}, work_);
  ASSERT_EQ(::chmod(Path("a.dat").c_str(), 0644), 0);
  DataFileLock lock(files);
  ASSERT_TRUE(lock.Take("a.dat"));
  const std::string before = LockOf("a.dat");
  EXPECT_EQ(fs::status(before).permissions(), fs::perms(0200));
  // What a save does: a new file, locked when it is made, given the mode,
  // renamed over the DataFile, its lock then the DataFile's.
  UniqueFd made(::open(Path("new.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(made);
  ASSERT_TRUE(LockExclusive(made.get()));
  ASSERT_EQ(::fchmod(made.get(), 0664), 0);
  ASSERT_EQ(::rename(Path("new.tmp").c_str(), Path("a.dat").c_str()), 0);
  lock.Adopt(std::move(made));
  EXPECT_FALSE(fs::exists(before));
  EXPECT_EQ(fs::status(LockOf("a.dat")).permissions(), fs::perms(0220));
  EXPECT_TRUE(lock.Holds("a.dat"));
  EXPECT_EQ(LockFilesHere(), 1);
}

// The lock of a file the program makes is taken when it is made and passes
// to the DataFile it becomes: at no moment does another program find the
// file, under its own name or the DataFile's, without a holder.
TEST_F(LockFileTest, ANewFilesLockPassesWithoutAGap) {
  FileSystem files(DriveMap{}, work_);
  DataFileLock lock(files);
  ASSERT_TRUE(lock.Take("a.dat"));
  UniqueFd made(::open(Path("new.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(made);
  ASSERT_TRUE(LockExclusive(made.get()));
  EXPECT_TRUE(HeldForAnother("new.tmp"));
  EXPECT_EQ(LockFilesHere(), 2);
  // Between the rename and the moment the DataFile takes the lock up.
  ASSERT_EQ(::rename(Path("new.tmp").c_str(), Path("a.dat").c_str()), 0);
  EXPECT_TRUE(HeldForAnother("a.dat"));
  // Not for this program, which kept it.
  EXPECT_FALSE(DataFileLock(files).HeldElsewhere("a.dat"));
  lock.Adopt(std::move(made));
  EXPECT_TRUE(HeldForAnother("a.dat"));
  EXPECT_EQ(LockFilesHere(), 1);  // the old file's went
  lock.Release();
  EXPECT_FALSE(HeldForAnother("a.dat"));
  EXPECT_EQ(LockFilesHere(), 0);
  // A new file whose lock another program holds is refused: its maker
  // does not empty it.
  DataFileLock other(files);
  ASSERT_TRUE(other.Take("a.dat"));
  ChildResult refused = InChild([&] {
    UniqueFd mine(::open(Path("a.dat").c_str(), O_WRONLY));
    return std::string(LockExclusive(mine.get()) ? "locked" : "refused");
  });
  EXPECT_EQ(refused.out, "refused");
}

// A save abandoned (its file removed) or a file nobody takes the lock of
// (its descriptor closed): the lock kept for it goes, and its lock file.
TEST_F(LockFileTest, AKeptLockGoesWithItsFile) {
  FileSystem files(DriveMap{}, work_);
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "closed");
    UniqueFd made(::open(Path("new.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(made);
    ASSERT_TRUE(LockExclusive(made.get()));
    EXPECT_EQ(LockFilesHere(), 1);
    if (removed) {
      ASSERT_EQ(::unlink(Path("new.tmp").c_str()), 0);
    }
    made.Reset();
    DataFileLock(files).Release();
    EXPECT_EQ(LockFilesHere(), 0);
    if (!removed) {
      EXPECT_FALSE(HeldForAnother("new.tmp"));
    }
    std::remove(Path("new.tmp").c_str());
  }
}

// After its flock, a taker looks again whether the name still reaches the
// lock file it holds: its holder may have let go (and removed it) in the
// moment between the open and the flock, and another program made a new
// one. Held open at that moment.
TEST_F(LockFileTest, TheNameMustStillReachTheLockFileLocked) {
  const struct stat file = StatOf("a.dat");
  const struct {
    const char* name;
    bool thirdTakes;  // another program takes the new one in that moment
    WritersLock::Outcome outcome;
  } cases[] = {
      {"the holder lets go", false, WritersLock::Outcome::Taken},
      {"the holder lets go and a third program takes it", true, WritersLock::Outcome::HeldElsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritersLock holder, third, taker;
    ASSERT_EQ(holder.Take(work_, file), WritersLock::Outcome::Taken);
    const std::string path = holder.path();
    bool met = false;
    const auto outcome = taker.Take(work_, file, [&] {
      if (met) return;
      met = true;
      holder.Release();
      if (c.thirdTakes) {
        EXPECT_EQ(third.Take(work_, file), WritersLock::Outcome::Taken);
      }
    });
    EXPECT_TRUE(met);
    EXPECT_EQ(outcome, c.outcome);
    // Exactly one holds the lock file that stands, and it stands.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_NE(taker.InPlace(), third.InPlace());
  }
}

// A killed holder leaves its lock file, held by nobody: the next writer
// takes it over and removes it as it lets go. A holder's forked child,
// letting go of what it inherited, never removes its parent's.
TEST_F(LockFileTest, AKilledHoldersLockFileIsTakenOverAndAChildNeverRemovesItsParents) {
  FileSystem files(DriveMap{}, work_);
  ChildResult killed = InChild([&] {
    FileSystem mine(DriveMap{}, work_);
    DataFileLock lock(mine);
    if (!lock.Take("a.dat")) return std::string("not taken");
    ::_exit(7);  // as a kill: nothing let go
  });
  EXPECT_FALSE(killed.finished);  // it ended at its _exit
  const std::string left = LockOf("a.dat");
  ASSERT_TRUE(fs::exists(left));
  EXPECT_FALSE(DataFileLock(files).HeldElsewhere("a.dat"));
  {
    DataFileLock lock(files);
    ASSERT_TRUE(lock.Take("a.dat"));
    EXPECT_TRUE(HeldForAnother("a.dat"));
    ChildResult child = InChild([&] {
      lock.Release();
      return std::string(fs::exists(left) ? "there" : "gone");
    });
    EXPECT_EQ(child.out, "there");
    EXPECT_TRUE(lock.Holds("a.dat"));
    EXPECT_TRUE(HeldForAnother("a.dat"));
  }
  EXPECT_FALSE(fs::exists(left));
}

// A lock file that a writer could not have made is not trusted: removed
// where the folder allows (root may remove any), and the lock taken in its
// place; a user may not remove one in a sticky folder not its own, and
// the file is refused.
TEST_F(LockFileTest, AnUntrustedLockFileIsRemovedOrRefusesTheFile) {
  if (!Root()) GTEST_SKIP() << "needs root to make other users' files";
  ASSERT_EQ(::chown(Path("a.dat").c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(Path("a.dat").c_str(), 0644), 0);
  const std::string lock = LockOf("a.dat");
  const struct {
    const char* name;
    std::function<void()> make;
  } squats[] = {
      {"a symlink", [&] { fs::create_symlink(Path("a.dat"), lock); }},
      {"another hard link",
       [&] {
         WriteFile("other", "");
         ASSERT_EQ(::chmod(Path("other").c_str(), 0200), 0);
         fs::create_hard_link(Path("other"), lock);
       }},
      {"read bits", [&] { ASSERT_EQ(::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0644)), 0); }},
      {"an owner who may not write the file",
       [&] {
         ASSERT_EQ(::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0200)), 0);
         ASSERT_EQ(::chown(lock.c_str(), kReader, kReader), 0);
       }},
      {"the group's bits for another group",
       [&] {
         ASSERT_EQ(::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0220)), 0);
         ASSERT_EQ(::chown(lock.c_str(), kOwner, kGroup + 1), 0);
         ASSERT_EQ(::chmod(lock.c_str(), 0220), 0);
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0622), 0); }},
  };
  FileSystem files(DriveMap{}, work_);
  for (const auto& s : squats) {
    SCOPED_TRACE(s.name);
    s.make();
    // Its maker holds it, as a squatter would.
    UniqueFd squatter(::open(lock.c_str(), O_RDONLY | O_NONBLOCK));
    if (squatter) ::flock(squatter.get(), LOCK_SH | LOCK_NB);
    EXPECT_FALSE(DataFileLock(files).HeldElsewhere("a.dat"));
    DataFileLock taker(files);
    EXPECT_TRUE(taker.Take("a.dat"));
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 07777) == 0200);
    EXPECT_TRUE(taker.Holds("a.dat"));
    taker.Release();
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
    std::remove(Path("other").c_str());
  }
  // The owner, in a sticky folder: not its own (root's), then its own.
  for (bool ownFolder : {false, true}) {
    SCOPED_TRACE(ownFolder ? "the owner's sticky folder" : "root's sticky folder");
    const std::string folder = work_ + (ownFolder ? "/mine" : "/pub");
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    if (ownFolder) {
      ASSERT_EQ(::chown(folder.c_str(), kOwner, kGroup), 0);
    }
    for (const std::string& dir : {root_, work_}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string data = folder + "/s.dat";
    WriteFile(data, DataFileBytes({Rec10({"s"})}));
    ASSERT_EQ(::chown(data.c_str(), kOwner, kGroup), 0);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    const std::string squat = folder + "/" + LockFileName(st);
    ASSERT_EQ(::close(::open(squat.c_str(), O_CREAT | O_WRONLY, 0666)), 0);
    ASSERT_EQ(::chown(squat.c_str(), kReader, kReader), 0);
    EXPECT_EQ(AsUser(kOwner, kGroup,
                     [&] {
                       FileSystem mine(DriveMap{}, folder);
                       DataFileLock lock(mine);
                       return std::string(lock.Take("s.dat") ? "taken" : "refused");
                     }),
              ownFolder ? "taken" : "refused");
    EXPECT_EQ(fs::exists(squat), !ownFolder);
  }
}

// A user who may only read the DataFile: its flock on the DataFile, shared
// or exclusive, taken before the owner comes, keeps no writer from the
// lock, and it cannot open the lock file; a second writer is refused as
// ever.
TEST_F(LockFileTest, AReadersFlockOnTheDataFileChangesNothingForItsWriters) {
  if (!Root()) GTEST_SKIP() << "needs root to run as another user";
  for (const std::string& dir : {root_, work_}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("a.dat").c_str(), 0644), 0);
  FileSystem files(DriveMap{}, work_);
  for (int how : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(how == LOCK_SH ? "flock -s" : "flock -x");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t reader = ::fork();
    if (reader == 0) {
      ::alarm(10);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kReader) != 0 || ::setuid(kReader) != 0) ::_exit(3);
      UniqueFd held(::open(Path("a.dat").c_str(), O_RDONLY));
      char c = held && ::flock(held.get(), how | LOCK_NB) == 0 ? 1 : 0;
      if (::write(ready[1], &c, 1) != 1) ::_exit(4);
      // Meanwhile the owner takes the lock: the reader tries its file.
      if (::read(go[0], &c, 1) != 1) ::_exit(5);
      struct stat st {};
      ::stat(Path("a.dat").c_str(), &st);
      const std::string lock = Path(LockFileName(st));
      c = UniqueFd(::open(lock.c_str(), O_WRONLY)).valid() ||
          UniqueFd(::open(lock.c_str(), O_RDONLY)).valid();
      if (::write(ready[1], &c, 1) != 1) ::_exit(6);
      ::_exit(::read(go[0], &c, 1) == 1 ? 0 : 7);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1) << "the reader's flock";
    {
      DataFileLock owner(files), second(files);
      EXPECT_TRUE(owner.Take("a.dat"));
      EXPECT_FALSE(second.Take("a.dat"));
      EXPECT_TRUE(second.HeldElsewhere("a.dat"));
      ASSERT_EQ(::write(go[1], &c, 1), 1);
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      EXPECT_EQ(c, 0) << "the reader opened the lock file";
    }
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_EQ(LockFilesHere(), 0);
  }
}

}  // namespace
}  // namespace orbdex::test
