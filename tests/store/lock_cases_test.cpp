// Every way a second program can reach a DataFile that a first one has
// open: another environment, a symlink, a hard link, another case of the
// name, relative and absolute names, another user. Each is refused; the
// lock goes with the process however it ends, and its lock file lies beside
// the DataFile, nowhere else.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/paths.h"
#include "platform/writers_lock.h"
#include "store/lock.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

const char* const kRefused = "Error 5:No File access-Press <ESC>";

class LockCasesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("a.dat", Held());
    WriteFile("free.dat", DataFileBytes({Rec10({"free"})}));
  }
  static std::string Held() { return DataFileBytes({Rec10({"held"})}); }

  // The first program: it keeps a.dat open while the test goes on (its
  // App lives on after the keys).
  void OpenFirst() {
    WriteEnv("a.dat");
    Run(Keys().F(10));
  }

  // A second program in a child process, after `setup` ran there: it starts
  // on `name`, asks for a new file of that name, then opens it with F4.
  // Returns row 1 at each of the three, one a line.
  std::string SecondProgramTries(const std::string& name, const std::function<bool()>& setup) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);
      ::close(out[0]);
      if (!setup()) ::_exit(3);
      WriteEnv(name);
      // Empty, it is made a new DataFile without a question.
      WriteFile("free.dat", "");
      Run(Keys()
              .Mark("start")
              .Esc()
              .Text(name)
              .Enter()
              .Mark("new")
              .Esc()
              .Text("free.dat")
              .Enter()
              .F(4)
              .Text(name)
              .Enter()
              .Mark("open")
              .Esc()
              .F(10));
      std::string rows;
      for (const char* mark : {"start", "new", "open"}) rows += Row(At(mark), 1) + "\n";
      if (::write(out[1], rows.data(), rows.size()) < 0) ::_exit(4);
      ::_exit(0);
    }
    ::close(out[1]);
    std::string rows = ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return rows;
  }

  // Every file and folder under the test's root.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_)) names.insert(e.path().string());
    return names;
  }
};

TEST_F(LockCasesTest, EveryNameAndEnvironmentIsRefused) {
  fs::create_directories(work_ + "/sub");
  fs::create_symlink(Path("a.dat"), Path("link.dat"));
  fs::create_hard_link(Path("a.dat"), Path("hard.dat"));
  fs::create_directories(root_ + "/home2");
  fs::create_directories(root_ + "/run2");
  OpenFirst();
  auto none = [] { return true; };
  const struct {
    const char* name;
    std::string file;
    std::function<bool()> setup;
  } cases[] = {
      {"the same name", "a.dat", none},
      {"another XDG_RUNTIME_DIR and HOME", "a.dat",
       [this] {
         return ::setenv("HOME", (root_ + "/home2").c_str(), 1) == 0 &&
                ::setenv("XDG_RUNTIME_DIR", (root_ + "/run2").c_str(), 1) == 0 && ::unsetenv("TMPDIR") == 0;
       }},
      {"a symlink", "link.dat", none},
      {"a hard link", "hard.dat", none},
      {"another case of the name", "A.DAT", none},
      {"a relative name through a folder", "sub/../a.dat", none},
      {"a relative name with backslashes", ".\\sub\\..\\a.dat", none},
      {"an absolute name", Path("a.dat"), none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecondProgramTries(c.file, c.setup),
              std::string(kRefused) + "\n" + kRefused + "\n" + kRefused + "\n");
    EXPECT_EQ(ReadFile("a.dat"), Held());
  }
}

TEST_F(LockCasesTest, AnotherUserIsRefusedWhileTheOwnerHasItAndAReaderLocksNobodyOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  auto becomeNobody = [&] { return ::setgid(gid) == 0 && ::setuid(uid) == 0; };
  // The other user may read the DataFile and nothing more: a lock needs
  // no write access.
  for (const std::string& dir : {root_, work_, driveC_, driveC_ + "/_DAT"})
    fs::permissions(dir, fs::perms(0755));
  fs::permissions(Path("a.dat"), fs::perms(0644));
  fs::permissions(Path("free.dat"), fs::perms(0666));
  {
    SCOPED_TRACE("root's program first");
    OpenFirst();
    WriteEnv("a.dat");
    ASSERT_EQ(::chown(EnvPath().c_str(), uid, gid), 0);
    std::string rows = SecondProgramTries("a.dat", becomeNobody);
    EXPECT_EQ(rows, std::string(kRefused) + "\n" + kRefused + "\n" + kRefused + "\n");
  }
  {
    // A program that may only read the file holds no lock: it never keeps
    // the file from its owner, who opens it and writes.
    SCOPED_TRACE("the other user's program first");
    Run(Keys().F(4).Text("free.dat").Enter().F(10));  // root's program lets go of a.dat
    Holder h = StartHolder(Keys().F(10), becomeNobody);
    WriteEnv("a.dat");
    Run(Keys().Mark("start").F(8).Mark("added").F(10));
    EXPECT_EQ(Row(At("start"), 1), "a.dat            1/1              Browse");
    EXPECT_EQ(Row(At("added"), 1), "a.dat            2/2              Browse");
    EndHolder(h);
  }
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Rec10({"held"}), Repeat(0xFE, 9)}));
}

TEST_F(LockCasesTest, TheLockGoesWithTheProcessHoweverItEnds) {
  const struct {
    const char* name;
    Keys keys;
    int signal;
    bool (*ended)(int status);
  } endings[] = {
      {"Quit", Keys().F(10), 0, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
      {"SIGKILL", Keys().F(10), SIGKILL, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGKILL; }},
      {"SIGTERM", Keys().F(10), SIGTERM, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }},
      {"a hang-up", Keys().Home().HangUp(), 0, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 129; }},
      {"a fatal end (a full disk)", Keys().F(8).F(10), 0,
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 101; }},
  };
  FileSystem files(Drives(), work_);
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    faultHook = [](FileOp op, const std::string&) { return op == FileOp::Write ? ENOSPC : 0; };
    if (std::string(e.name).find("fatal") == std::string::npos) faultHook = nullptr;
    Holder h = StartHolder(e.keys);
    faultHook = nullptr;
    EXPECT_TRUE(DataFileLock(files).HeldElsewhere("a.dat"));
    int status = EndHolder(h, e.signal);
    EXPECT_TRUE(e.ended(status)) << "status " << status;
    EXPECT_FALSE(DataFileLock(files).HeldElsewhere("a.dat"));
    WriteEnv("a.dat");
    // This program lets go of it again for the next round.
    Run(Keys().Mark("start").F(4).Text("free.dat").Enter().F(10));
    EXPECT_EQ(Row(At("start"), 1), "a.dat            1/1              Browse");
  }
}

TEST_F(LockCasesTest, TheLockIsAFileBesideTheDataFileAndNowhereElse) {
  // Every place a lock file could go lies under the test's root.
  fs::create_directories(root_ + "/home");
  fs::create_directories(root_ + "/run");
  const char* home = ::getenv("HOME");
  const char* run = ::getenv("XDG_RUNTIME_DIR");
  const std::string oldHome = home ? home : "", oldRun = run ? run : "";
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  WriteEnv("a.dat");
  const std::set<std::string> before = Tree();
  struct stat st {};
  ASSERT_EQ(::stat(Path("a.dat").c_str(), &st), 0);
  const std::string lockFile = Path(LockFileName(st));
  {
    FileSystem files(Drives(), work_);
    DataFileLock first(files), second(files);
    EXPECT_TRUE(first.Take("a.dat"));
    EXPECT_FALSE(second.Take("a.dat"));
    // One hidden file beside the DataFile, by the programs' own prefix.
    std::set<std::string> held = before;
    held.insert(lockFile);
    EXPECT_EQ(Tree(), held);
    EXPECT_EQ(BaseNameOf(lockFile).rfind(".orbdex.lock.", 0), 0u);
  }
  // Let go, it is gone.
  EXPECT_EQ(Tree(), before);
  OpenFirst();
  EXPECT_EQ(SecondProgramTries("a.dat", [] { return true; }).substr(0, std::string(kRefused).size()),
            kRefused);
  // What the programs wrote: free.dat made anew and the EnvironmentFile,
  // and lock files beside the files they locked (the second program ended
  // here without letting go of its own, as a killed one does); nothing
  // else, nothing elsewhere.
  for (const std::string& name : Tree()) {
    if (before.count(name)) continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(FolderOf(name) == work_ || FolderOf(name) == driveC_ + "/_DAT");
    EXPECT_TRUE(IsLockFileName(BaseNameOf(name)));
  }
  EXPECT_TRUE(Tree().count(lockFile));  // the first program's, still held
  oldHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", oldHome.c_str(), 1);
  oldRun.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", oldRun.c_str(), 1);
}

TEST_F(LockCasesTest, AFailedTakeKeepsTheLockHeld) {
  WriteFile("b.dat", DataFileBytes({Rec10({"b"})}));
  FileSystem files(Drives(), work_);
  {
    DataFileLock mine(files), theirs(files), asker(files);
    ASSERT_TRUE(mine.Take("a.dat"));
    ASSERT_TRUE(theirs.Take("b.dat"));
    EXPECT_FALSE(mine.Take("b.dat"));
    EXPECT_TRUE(asker.HeldElsewhere("a.dat"));
    EXPECT_TRUE(asker.HeldElsewhere("b.dat"));
    // Once b.dat is free, the lock moves there and lets a.dat go.
    theirs.Release();
    EXPECT_TRUE(mine.Take("b.dat"));
    EXPECT_FALSE(asker.HeldElsewhere("a.dat"));
    EXPECT_TRUE(asker.HeldElsewhere("b.dat"));
  }
  // The same through the program: F4 on a DataFile that another program
  // has open is refused, and the one open stays locked.
  DataFileLock other(files);
  ASSERT_TRUE(other.Take("b.dat"));
  WriteEnv("a.dat");
  Run(Keys().F(4).Text("b.dat").Enter().Mark("refused").Esc().Mark("after").F(10));
  EXPECT_EQ(Row(At("refused"), 1), kRefused);
  EXPECT_EQ(Row(At("after"), 1), "a.dat            1/1              Browse");
  EXPECT_TRUE(DataFileLock(files).HeldElsewhere("a.dat"));
  EXPECT_EQ(SecondProgramTries("a.dat", [] { return true; }),
            std::string(kRefused) + "\n" + kRefused + "\n" + kRefused + "\n");
}

}  // namespace
}  // namespace orbdex::test
