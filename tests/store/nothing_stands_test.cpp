// A file is made only where nothing stands. A new DataFile (start-up, F3,
// both imports, the command line) and a tool's output take a name only
// where nothing bears it, replace only what was seen at the question, are
// written whole beside the name first and never empty a file through its
// name; a full disk leaves no file. Other programs, and another user in a
// shared sticky folder, act on the name at the question and at the moment
// the file is made (the fault hook's Create of the name, and the rename
// right after it).

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/exit.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "shell/command_line.h"
#include "support/in_child.h"
#include "support/new_file_places.h"
#include "support/program.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

const char* const kRefused = "Error 5:No File access-Press <ESC>";
const char* const kQuestion = "Confirm: Replace existing file (y/n)? n";
const char* const kNewFilePrompt = "Filename for New File:";

constexpr uid_t kUser = 4100;   // the user of the program
constexpr uid_t kOther = 4200;  // another user, sharing a sticky folder

bool Become(uid_t uid) {
  const gid_t group = uid;
  return ::setgroups(1, &group) == 0 && ::setgid(group) == 0 && ::setuid(uid) == 0;
}

class NothingStandsTest : public ProgramTest {
 protected:
  const std::string kPrecious = DataFileBytes({Rec10({"precious"})});
  const std::string kNew = DataFileBytes({Repeat(0xFE, 9)});
  const std::string kTheirLine = "their line\r\n";

  // What stands at a name, for comparing before and after: nothing, a
  // link and what it says, or a file and its bytes.
  std::string Standing(const std::string& name) const {
    const std::string p = Path(name);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "a link to " + fs::read_symlink(p).string();
    return "a file of " + ReadFile(name);
  }
  void Link(const std::string& to, const std::string& name) const {
    ASSERT_EQ(::symlink(Path(to).c_str(), Path(name).c_str()), 0) << name;
  }
  // A `>>` writer: the file made by opening it for appending, and a line.
  void AppendLine(const std::string& name) const {
    UniqueFd fd(::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(WriteAll(fd.get(), kTheirLine));
  }
};

// The replacement of a file takes the name at Close only while the name
// stands for what was seen: another program acting at the last look (the
// hook's Create of the name) makes Close refuse with nothing placed and
// the replacement still open; one acting between that look and the rename
// can only take a free name (then refused too) or point a link elsewhere
// (the file that was seen is replaced, never the one the link reaches now).
TEST_F(NothingStandsTest, AReplacementTakesOnlyWhatWasSeen) {
  const struct {
    const char* name;
    std::function<void()> before;  // what stands at n.txt when it is looked at
    FileOp at;                     // Create: at the last look; Rename: right after it
    std::function<void()> act;
    bool placed;
  } cases[] = {
      {"nothing; a file made at the look", [] {}, FileOp::Create, [this] { AppendLine("n.txt"); }, false},
      {"nothing; a file made before the rename", [] {}, FileOp::Rename, [this] { AppendLine("n.txt"); },
       false},
      {"nothing; a link to a precious file made at the look", [] {}, FileOp::Create,
       [this] { Link("precious.dat", "n.txt"); }, false},
      {"nothing; a link to a precious file made before the rename", [] {}, FileOp::Rename,
       [this] { Link("precious.dat", "n.txt"); }, false},
      {"nothing; a dangling link made before the rename", [] {}, FileOp::Rename,
       [this] { Link("made.txt", "n.txt"); }, false},
      {"a file; swapped for a link to a precious file at the look", [this] { WriteFile("n.txt", "mine\n"); },
       FileOp::Create,
       [this] {
         fs::remove(Path("n.txt"));
         Link("precious.dat", "n.txt");
       },
       false},
      {"a file; appended to at the look", [this] { WriteFile("n.txt", "mine\n"); }, FileOp::Create,
       [this] { AppendLine("n.txt"); }, false},
      {"a link to a file; pointed at a precious file at the look",
       [this] {
         WriteFile("mine.txt", "mine\n");
         Link("mine.txt", "n.txt");
       },
       FileOp::Create,
       [this] {
         fs::remove(Path("n.txt"));
         Link("precious.dat", "n.txt");
       },
       false},
      {"a link to a file; its file replaced at the look",
       [this] {
         WriteFile("mine.txt", "mine\n");
         Link("mine.txt", "n.txt");
       },
       FileOp::Create,
       [this] {
         WriteFile("other.txt", "other\n");
         fs::rename(Path("other.txt"), Path("mine.txt"));
       },
       false},
      // Too late to be seen: the rename goes to the file the link reached
      // when it was seen, and the precious file stays as it is.
      {"a link to a file; pointed at a precious file before the rename",
       [this] {
         WriteFile("mine.txt", "mine\n");
         Link("mine.txt", "n.txt");
       },
       FileOp::Rename,
       [this] {
         fs::remove(Path("n.txt"));
         Link("precious.dat", "n.txt");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"n.txt", "mine.txt", "made.txt", "other.txt"}) fs::remove(Path(f));
    WriteFile("precious.dat", kPrecious);
    c.before();
    FileSystem fs(DriveMap{}, work_);
    TextFile out(fs);
    ASSERT_TRUE(out.CreateReplacement("n.txt", "orbdex.tmp", LookAtName(Path("n.txt"))));
    bool acted = false;
    fs.faultHook = [&](FileOp op, const std::string& path) {
      const bool point =
          c.at == FileOp::Create ? path == Path("n.txt") : path.find("/orbdex.tmp.") != std::string::npos;
      if (op == c.at && point && !acted) {
        acted = true;
        c.act();
      }
      return 0;
    };
    out.Write("new\n");
    std::string left;
    try {
      out.Close();
      left = "placed";
    } catch (const ProgramExit& e) {
      EXPECT_TRUE(e.refused);
      EXPECT_EQ(e.code, 5);
      EXPECT_TRUE(out.nameChanged());
      left = "refused";
    }
    fs.faultHook = nullptr;
    ASSERT_TRUE(acted);
    const std::string what = Standing("n.txt");
    out.CloseQuietly();
    EXPECT_EQ(left, c.placed ? "placed" : "refused");
    EXPECT_EQ(ReadFile("precious.dat"), kPrecious);
    EXPECT_FALSE(Exists("made.txt"));
    EXPECT_EQ(Standing("n.txt"), what);  // as the other program left it
    if (c.placed) {
      EXPECT_EQ(ReadFile("mine.txt"), "new\n");
    }
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

// Nobody acting: a free name gets the new file; a file is replaced by a new
// one, never emptied (a program reading the old one keeps its bytes); a
// symlink's file is replaced and the link stays; a link that reaches
// nothing, or a loop, is no place to make a file.
TEST_F(NothingStandsTest, AReplacementWithNobodyActing) {
  FileSystem fs(DriveMap{}, work_);
  auto make = [&](const std::string& name) {
    TextFile out(fs);
    if (!out.CreateReplacement(name, "orbdex.tmp", LookAtName(Path(name)))) return fs.TakeResult();
    out.Write("new\n");
    out.Close();
    return 0;
  };
  EXPECT_EQ(make("free.txt"), 0);
  EXPECT_EQ(ReadFile("free.txt"), "new\n");

  WriteFile("old.txt", "old\r\n");
  TextFile reader(fs);
  ASSERT_TRUE(reader.OpenRead("old.txt"));
  EXPECT_EQ(make("old.txt"), 0);
  EXPECT_EQ(ReadFile("old.txt"), "new\n");
  EXPECT_EQ(reader.ReadLine(80), "old");  // the old file, whole, for whoever has it open

  WriteFile("target.txt", "old\n");
  Link("target.txt", "link.txt");
  EXPECT_EQ(make("link.txt"), 0);
  EXPECT_EQ(Standing("link.txt"), "a link to " + Path("target.txt"));
  EXPECT_EQ(ReadFile("target.txt"), "new\n");

  Link("made.txt", "dangling.txt");
  EXPECT_EQ(make("dangling.txt"), exitcode::kAccessDenied);
  EXPECT_FALSE(Exists("made.txt"));
  Link("loop-b", "loop-a");
  Link("loop-a", "loop-b");
  EXPECT_EQ(make("loop-a"), exitcode::kSymlinkLoop);
  EXPECT_TRUE(LeftoverTemps().empty());

  // The file layer's own pieces: no open empties a file, and a name that
  // anything bears (a dangling link too) is never taken by a new file.
  int err = 0;
  EXPECT_FALSE(OpenRegular(Path("old.txt"), O_WRONLY | O_TRUNC, 0, &err).valid());
  EXPECT_EQ(err, EINVAL);
  EXPECT_EQ(ReadFile("old.txt"), "new\n");
  WriteFile("mine.tmp", "mine\n");
  EXPECT_EQ(PlaceWithoutReplacing(Path("mine.tmp"), Path("old.txt")), EEXIST);
  EXPECT_EQ(PlaceWithoutReplacing(Path("mine.tmp"), Path("dangling.txt")), EEXIST);
  EXPECT_FALSE(Exists("made.txt"));
  EXPECT_EQ(PlaceWithoutReplacing(Path("mine.tmp"), Path("placed.txt")), 0);
  EXPECT_EQ(ReadFile("placed.txt"), "mine\n");
  EXPECT_FALSE(Exists("mine.tmp"));
}

// `orbdex NEW.dat` for a name that is free when it is looked at: another
// program that takes the name at the moment the file is made (a `>>`
// writer, a link) keeps what it made, and the command line says Error 5,
// since nobody can be asked; a full disk leaves no file and ends with 101.
TEST_F(NothingStandsTest, TheCommandLineMakesAFileOnlyWhereNothingStands) {
  const std::string refused = "orbdex: NEW.dat: Error 5:No File access\n";
  const struct {
    const char* name;
    std::function<void()> act;  // at the moment NEW.dat is made
    int status;
    std::string err, standing;  // what NEW.dat is afterwards
  } cases[] = {
      {"nobody", [] {}, 0, "", "a file of " + kNew},
      {"a >> writer makes the file and writes a line", [this] { AppendLine("NEW.dat"); }, 2, refused,
       "a file of " + kTheirLine},
      {"a link to the user's own DataFile", [this] { Link("own.dat", "NEW.dat"); }, 2, refused,
       "a link to " + Path("own.dat")},
      {"a dangling link", [this] { Link("made.dat", "NEW.dat"); }, 2, refused,
       "a link to " + Path("made.dat")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"NEW.dat", "made.dat"}) fs::remove(Path(f));
    WriteFile("own.dat", kPrecious);
    FileSystem fs(DriveMap{}, work_);
    bool acted = false;
    fs.faultHook = [&](FileOp op, const std::string& path) {
      if (op == FileOp::Create && path == Path("NEW.dat") && !acted) {
        acted = true;
        c.act();
      }
      return 0;
    };
    std::ostringstream err;
    EXPECT_EQ(PrepareDataFile(fs, "NEW.dat", err), c.status);
    EXPECT_TRUE(acted);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(Standing("NEW.dat"), c.standing);
    EXPECT_EQ(ReadFile("own.dat"), kPrecious);
    EXPECT_FALSE(Exists("made.dat"));
    EXPECT_TRUE(LeftoverTemps().empty());
  }
  // A link that reaches nothing, already there: refused, nothing made where it points.
  fs::remove(Path("NEW.dat"));
  Link("made.dat", "NEW.dat");
  {
    FileSystem fs(DriveMap{}, work_);
    std::ostringstream err;
    EXPECT_EQ(PrepareDataFile(fs, "NEW.dat", err), 2);
    EXPECT_EQ(err.str(), "orbdex: NEW.dat: Error 5:No File access\n");
    EXPECT_FALSE(Exists("made.dat"));
  }
  // A full disk, a quota, a file-size limit: no file, and the failure goes
  // up with its code to the start-up's one handler (which says it on
  // standard error, exit status 2).
  fs::remove(Path("NEW.dat"));
  for (int failure : {ENOSPC, EDQUOT, EFBIG}) {
    SCOPED_TRACE(failure);
    FileSystem fs(DriveMap{}, work_);
    fs.faultHook = [&](FileOp op, const std::string&) { return op == FileOp::Write ? failure : 0; };
    std::ostringstream err;
    int code = 0;
    try {
      PrepareDataFile(fs, "NEW.dat", err);
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 101);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(Exists("NEW.dat"));
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

class NewFileInTheProgramTest : public NothingStandsTest {
 protected:
  void SetUpPlace(const NewFilePlace& p) {
    for (const char* f : {"new.dat", "made.dat"}) fs::remove(Path(f));
    WriteFile("open.dat", DataFileBytes({Rec10({"open"})}));
    WriteFile("own.dat", kPrecious);
    WriteFile("in.txt", "tab\tline\r\n");
    WriteFile("in.pbk", std::string("HEADR\x01\x08\x00\x01\x01\x00\x00xy", 14));
    WriteEnv(std::string(p.name) == "start-up" ? "gone.dat" : "open.dat");
  }
};

// A name that was free at the question and that another program takes at
// the moment the new file is made (a `>>` writer's line) is asked about as
// if it had been there: the default answer keeps the line, yes replaces it.
TEST_F(NewFileInTheProgramTest, ANameTakenAtTheCreateIsAskedAbout) {
  for (const NewFilePlace& p : NewFilePlaces()) {
    for (const char* answer : {"", "y"}) {
      SCOPED_TRACE(std::string(p.name) + ", answer '" + answer + "'");
      SetUpPlace(p);
      bool acted = false;
      faultHook = [&](FileOp op, const std::string& path) {
        if (op == FileOp::Create && path == Path("new.dat") && !acted) {
          acted = true;
          AppendLine("new.dat");
        }
        return 0;
      };
      Keys keys = p.before;
      keys.Text("new.dat").Enter().Mark("asked").Text(answer).Enter().Mark("after");
      Run(keys.Esc().F(10));
      faultHook = nullptr;
      EXPECT_TRUE(acted);
      EXPECT_EQ(Row(At("asked"), 1), kQuestion);
      if (*answer == 'y') {
        EXPECT_EQ(Row(At("after"), 1).substr(0, 7), "new.dat");
        EXPECT_EQ(Row(At("after"), 1).substr(34), "Browse");
        if (!p.import) {
          EXPECT_EQ(ReadFile("new.dat"), kNew);
        }
        EXPECT_NE(ReadFile("new.dat"), kTheirLine);
      } else {
        EXPECT_EQ(ReadFile("new.dat"), kTheirLine);
        if (p.import)
          EXPECT_EQ(Row(At("after"), 1).substr(34), "Import");
        else
          EXPECT_EQ(Row(At("after"), 1), kNewFilePrompt);
      }
      EXPECT_TRUE(LeftoverTemps().empty());
    }
  }
}

// A full disk while the new DataFile is written: the fatal end, and no
// file at its name (nor a temporary file) at start-up, F3 and both imports.
TEST_F(NewFileInTheProgramTest, AFullDiskLeavesNoFile) {
  for (const NewFilePlace& p : NewFilePlaces()) {
    for (int failure : {ENOSPC, EDQUOT, EFBIG}) {
      SCOPED_TRACE(std::string(p.name) + ", errno " + std::to_string(failure));
      SetUpPlace(p);
      faultHook = [&](FileOp op, const std::string& path) {
        return op == FileOp::Write && path.find("/orbdex.tmp.") != std::string::npos ? failure : 0;
      };
      Keys keys = p.before;
      EXPECT_EQ(Run(keys.Text("new.dat").Enter().Esc()), 101);
      faultHook = nullptr;
      EXPECT_EQ(Row(Last(), 1), "Fatal 101:Out of disk space-Press <ESC>");
      EXPECT_FALSE(Exists("new.dat"));
      EXPECT_EQ(ReadFile("open.dat"), DataFileBytes({Rec10({"open"})}));
      EXPECT_TRUE(LeftoverTemps().empty());
    }
  }
}

// Another user, ready in a process of its own before the program starts:
// when the program stands at a point, Now() has it become kOther and act,
// and waits until it has.
class OtherUser {
 public:
  explicit OtherUser(std::function<bool()> act) {
    if (::pipe(go_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::alarm(20);
      // Only the program's process may ask it: its own ends go, so that a
      // question never asked ends it.
      ::close(go_[1]);
      ::close(done_[0]);
      char c;
      if (::read(go_[0], &c, 1) != 1) ::_exit(0);  // never asked to act
      const char ok = Become(kOther) && act() ? 1 : 0;
      ::_exit(::write(done_[1], &ok, 1) == 1 ? 0 : 1);
    }
  }
  ~OtherUser() {
    for (int fd : {go_[0], go_[1], done_[0], done_[1]})
      if (fd >= 0) ::close(fd);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  // In the program's process: true once the other user has acted.
  bool Now() const {
    char c = 1;
    return ::write(go_[1], &c, 1) == 1 && ::read(done_[0], &c, 1) == 1 && c == 1;
  }

 private:
  int go_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A folder that every user may make names in but only remove their own
// from (/tmp's rule), shared by the user of the program and another user.
class SharedFolderTest : public NewFileInTheProgramTest {
 protected:
  void SetUp() override {
    NewFileInTheProgramTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be other users";
    shared_ = root_ + "/shared";
    fs::create_directories(shared_);
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    for (const std::string& d : {root_, work_, driveC_, driveC_ + "/_DAT"}) ::chmod(d.c_str(), 0777);
    ::chmod(root_.c_str(), 0755);
  }
  // The user's files are the user's; a link stands as made by `owner`.
  void Own(const std::string& path, uid_t owner) const { ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0); }
  void SetUpShared(const NewFilePlace& p) {
    fs::remove(shared_ + "/new.dat");
    SetUpPlace(p);
    ::chmod(EnvPath().c_str(), 0666);
    for (const char* f : {"open.dat", "own.dat", "in.txt", "in.pbk"}) Own(Path(f), kUser);
    Own(EnvPath(), kUser);
  }
  std::string shared_;
};

// What another user does to the shared name, and when, while the user of
// the program makes a new DataFile there: the user's own DataFile stays
// byte for byte, a link that reaches nothing makes no file where it
// points, and another user's link is never followed (Error 5).
TEST_F(SharedFolderTest, AnotherUsersLinksNeverReachTheUsersFiles) {
  enum class When { Before, AtQuestion, AtCreate };
  const std::string name = shared_ + "/new.dat";
  const struct {
    const char* name;
    std::function<void()> setUp;  // as root: what stands at the name at first
    When when;
    std::function<bool()> act;  // as the other user
    std::string asked;          // row 1 once the name is typed
    std::string after;          // and after "y" (where a question was asked)
  } attacks[] = {
      {"the other user's file, swapped for a link to the user's DataFile at the question",
       [&] {
         WriteFile(name, kTheirLine);
         ::chmod(name.c_str(), 0666);
         Own(name, kOther);
       },
       When::AtQuestion,
       [&] { return ::unlink(name.c_str()) == 0 && ::symlink(Path("own.dat").c_str(), name.c_str()) == 0; },
       kQuestion, kRefused},
      {"a link to the user's DataFile before the name is typed",
       [&] {
         ASSERT_EQ(::symlink(Path("own.dat").c_str(), name.c_str()), 0);
         Own(name, kOther);
       },
       When::Before, nullptr, kRefused, ""},
      {"a dangling link before the name is typed",
       [&] {
         ASSERT_EQ(::symlink(Path("made.dat").c_str(), name.c_str()), 0);
         Own(name, kOther);
       },
       When::Before, nullptr, kRefused, ""},
      {"a link to the user's DataFile made at the create", [] {}, When::AtCreate,
       [&] { return ::symlink(Path("own.dat").c_str(), name.c_str()) == 0; }, kRefused, ""},
      {"a dangling link made at the create", [] {}, When::AtCreate,
       [&] { return ::symlink(Path("made.dat").c_str(), name.c_str()) == 0; }, kRefused, ""},
  };
  for (const auto& a : attacks) {
    for (const NewFilePlace& p : NewFilePlaces()) {
      SCOPED_TRACE(std::string(a.name) + ", " + p.name);
      SetUpShared(p);
      a.setUp();
      OtherUser other(a.act ? a.act : [] { return true; });
      ChildResult r = InChild([&] {
        if (!Become(kUser)) return std::string("cannot");
        bool acted = false;
        auto act = [&] {
          acted = true;
          if (!other.Now()) ::_exit(3);
        };
        betweenKeys = [&](int) {
          if (a.when == When::AtQuestion && !acted &&
              console().RowText(1, 40).rfind("Confirm: Replace", 0) == 0)
            act();
        };
        faultHook = [&](FileOp op, const std::string& path) {
          if (a.when == When::AtCreate && op == FileOp::Create && path == name && !acted) act();
          return 0;
        };
        Keys keys = p.before;
        keys.Text(name).Enter().Mark("asked").Text("y").Enter().Mark("after");
        Run(keys.Esc().F(10));
        return Row(At("asked"), 1) + "\n" + (a.after.empty() ? "" : Row(At("after"), 1)) + "\n" +
               (acted ? "acted" : "not acted");
      });
      if (r.out == "cannot") GTEST_SKIP() << "cannot become another user here";
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.out, a.asked + "\n" + a.after + "\n" + (a.when == When::Before ? "not acted" : "acted"));
      EXPECT_EQ(ReadFile("own.dat"), kPrecious);
      struct stat st {};
      ASSERT_EQ(::lstat(Path("own.dat").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, kUser);
      EXPECT_FALSE(Exists("made.dat"));
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_TRUE(LeftoverTemps(shared_).empty());
    }
  }
}

// The same at the command line, and for a tool's output: another user's
// link in the shared folder is refused, whether it stood there first or
// came at the moment the file is made.
TEST_F(SharedFolderTest, TheCommandLineAndTheToolsFollowNoOtherUsersLink) {
  const std::string name = shared_ + "/new.dat";
  const struct {
    const char* name;
    std::string to;  // what the link reaches
    bool atCreate;
  } links[] = {
      {"a link to the user's DataFile, there first", Path("own.dat"), false},
      {"a dangling link, there first", Path("made.dat"), false},
      {"a link to the user's DataFile, made at the create", Path("own.dat"), true},
      {"a dangling link, made at the create", Path("made.dat"), true},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(l.name);
    SetUpShared(NewFilePlaces()[1]);
    if (!l.atCreate) {
      ASSERT_EQ(::symlink(l.to.c_str(), name.c_str()), 0);
      Own(name, kOther);
    }
    OtherUser other([&] { return ::symlink(l.to.c_str(), name.c_str()) == 0; });
    ChildResult r = InChild([&] {
      if (!Become(kUser)) return std::string("cannot");
      FileSystem files(DriveMap{}, work_);
      files.faultHook = [&](FileOp op, const std::string& path) {
        if (l.atCreate && op == FileOp::Create && path == name && !other.Now()) ::_exit(3);
        return 0;
      };
      std::ostringstream err;
      const int status = PrepareDataFile(files, name, err);
      // The tool, once the link stands there: refused even with --force.
      ToolRun tool = RunTool("orbdex-export", {"--force", "-o", name, Path("open.dat")});
      return std::to_string(status) + " " + err.str() + std::to_string(tool.code);
    });
    if (r.out == "cannot") GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.out, "2 orbdex: " + name + ": Error 5:No File access\n2");
    EXPECT_EQ(ReadFile("own.dat"), kPrecious);
    EXPECT_FALSE(Exists("made.dat"));
    EXPECT_TRUE(LeftoverTemps(shared_).empty());
    fs::remove(name);
  }
}

}  // namespace
}  // namespace orbdex::test
