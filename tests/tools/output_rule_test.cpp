// Where orbdex-export and orbdex-import may write: never over their own
// input by whatever name, never over a DataFile open in a program, straight
// into a device or a pipe, and a failed write leaves nothing behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "store/lock.h"
#include "support/in_child.h"
#include "support/program.h"
#include "tools/export.h"
#include "tools/import.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

// What one run of a tool inside this process gave: its exit code and the text written to the
// streams it was handed. Bytes that a tool sends to a descriptor or a named file are not in `out`.
struct Result {
  int code;
  std::string out, err;
};

Result Export(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = ExportMain(args, out, err);
  return {code, out.str(), err.str()};
}

// The input stream is empty: the imports here name their input as a file.
Result Import(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  int code = ImportMain(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Everything written to a descriptor while `write` runs, read as it comes.
std::string Drain(int readEnd, const std::function<void()>& write) {
  std::string got;
  // Read in a thread of its own because a pipe holds only so much: a tool writing more than that
  // would otherwise wait for a reader that never comes.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(readEnd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  // `write` must close every write end of the pipe before it returns. The reader stops only at end
  // of file, and join would wait forever on a write end left open.
  write();
  reader.join();
  return got;
}

// Gives each test the same 3000 records twice: as a DataFile, e.dat, for the export to read, and
// as tab text, in.tsv, for the import. data_ and tsv_ keep their bytes, to show later that an
// input was not touched.
class OutputRuleTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::vector<std::string> recs;
    for (int i = 0; i < 3000; ++i) recs.push_back(Rec10({"name " + std::to_string(i), "some value", "x"}));
    data_ = DataFileBytes(recs);
    WriteFile("e.dat", data_);
    // The lines come to 67890 bytes: 14 fixed ones and "name " for each, and 10890 digits. That is
    // more than a pipe's usual 65536 bytes and more than the small tmpfs used further down.
    for (int i = 0; i < 3000; ++i) tsv_ += "name " + std::to_string(i) + "\tsome value\tx\n";
    WriteFile("in.tsv", tsv_);
    // Only there so that "sub/.." can spell a second way to the same folder.
    fs::create_directories(work_ + "/sub");
  }

  // The names under which `file` is reached again, made in the folder.
  std::vector<std::pair<const char*, std::string>> OtherNames(const std::string& file) {
    std::string caps;
    for (char c : file) caps += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The links carry the name of the file, as in hard-e.dat and hard-in.tsv, so one test can ask
    // for the names of both inputs. Asking twice for the same file would throw, as the links exist
    // by then.
    fs::create_hard_link(Path(file), Path("hard-" + file));
    fs::create_symlink(Path(file), Path("link-" + file));
    return {{"the same name", Path(file)},
            {"through another folder", work_ + "/sub/../" + file},
            {"another case", Path(caps)},
            {"a hard link", Path("hard-" + file)},
            {"a symlink", Path("link-" + file)}};
  }

  // No temporary file of an output in `folder`.
  static bool NoTemps(const std::string& folder) {
    // Looks for ".tmp" anywhere in a name, and only in the folder itself, not in those below it.
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".tmp") != std::string::npos) return false;
    return true;
  }

  std::string data_, tsv_;
};

TEST_F(OutputRuleTest, NeverOverItsOwnInput) {
  for (const auto& [how, name] : OtherNames("e.dat")) {
    SCOPED_TRACE(std::string("export, ") + how);
    Result r = Export({"-o", name, Path("e.dat")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    // Checked after every name, so a run that damaged the input is reported under the name that
    // did it.
    EXPECT_TRUE(ReadFile("e.dat") == data_);
  }
  for (const auto& [how, name] : OtherNames("in.tsv")) {
    SCOPED_TRACE(std::string("import, ") + how);
    // --force: the input itself must stop it, not its being not empty.
    Result r = Import({"--force", "-o", name, Path("in.tsv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("the input"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile("in.tsv"), tsv_);
  }
  EXPECT_TRUE(NoTemps(work_));
}

// Standard output appended to the input (`orbdex-export FILE >> FILE`),
// with -o - or, for the export, without -o: refused, the file untouched.
TEST_F(OutputRuleTest, NeverOntoItsInputThroughStandardOutput) {
  const struct {
    const char* how;
    const char* file;
    std::function<Result()> run;
  } cases[] = {
      {"export", "e.dat", [&] { return Export({Path("e.dat")}); }},
      {"export -o -", "e.dat",
       [&] {
         return Export({"-o", "-", Path("e.dat")});
       }},
      {"import -o -", "in.tsv",
       [&] {
         return Import({"-o", "-", Path("in.tsv")});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string before = ReadFile(c.file);
    // Opened as the shell's >> does: nothing is cut off at opening, so any byte the tool wrote
    // would show as growth at the end.
    int appended = ::open(Path(c.file).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appended, 0);
    // Text still in the buffer of stdout would otherwise be flushed later into the file that is
    // about to take its descriptor.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(appended, STDOUT_FILENO);
    // Nothing is checked until standard output is back: the message of a failed check is printed
    // there and would land in the input file.
    Result r = c.run();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(appended);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("standard output is the input"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(c.file) == before);
  }
  EXPECT_TRUE(NoTemps(work_));
}

TEST_F(OutputRuleTest, NeverOverADataFileOpenInAProgram) {
  const std::string open = DataFileBytes({Rec10({"open elsewhere"})});
  WriteFile("d.dat", open);
  // Run twice, against a lock taken by this test and against one held by the program itself, since
  // the tools must respect both alike.
  auto refused = [&](const char* how) {
    SCOPED_TRACE(how);
    // Without --force on a file that is not empty, yet the message must be about the open file:
    // the lock is looked at before the rule on existing outputs.
    Result e = Export({"-o", Path("d.dat"), Path("e.dat")});
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(e.err.find("open in Orbdex"), std::string::npos) << e.err;
    // --force allows replacing a file that exists, not one that is in use.
    Result i = Import({"--force", "-o", Path("d.dat"), Path("in.tsv")});
    EXPECT_EQ(i.code, 2);
    EXPECT_NE(i.err.find("open in Orbdex"), std::string::npos) << i.err;
    EXPECT_EQ(ReadFile("d.dat"), open);
    EXPECT_TRUE(NoTemps(work_));
  };
  {
    // The block ends the life of this lock before the program opens the same file below.
    DriveMap drives;
    FileSystem files(drives, work_);
    DataFileLock lock(files);
    ASSERT_TRUE(lock.Take("d.dat"));
    refused("a lock held here");
  }
  WriteEnv("d.dat");
  Run(Keys().F(10));  // the program's App, and its lock, live on
  refused("a program that has it open");
}

TEST_F(OutputRuleTest, AnExistingOutputOfTheImportOnlyWithForce) {
  const std::string old = DataFileBytes({Rec10({"old"})});
  WriteFile("out.dat", old);
  Result r = Import({"-o", Path("out.dat"), Path("in.tsv")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("exists and is not empty"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile("out.dat"), old);
  EXPECT_TRUE(NoTemps(work_));
  // An empty file has nothing to lose, so it is replaced without --force.
  WriteFile("empty.dat", "");
  EXPECT_EQ(Import({"-o", Path("empty.dat"), Path("in.tsv")}).code, 0);
  EXPECT_EQ(Import({"--force", "-o", Path("out.dat"), Path("in.tsv")}).code, 0);
  // What the old file held must not matter: both outputs come from the same input and have to be
  // the same bytes.
  EXPECT_EQ(ReadFile("out.dat"), ReadFile("empty.dat"));
  // The first record stands directly behind the default header, its ten values filled up from the
  // three in the tab file.
  const std::string first = Rec10({"name 0", "some value", "x"}) + "\r\n";
  EXPECT_EQ(ReadFile("out.dat").substr(DefaultHeader().size(), first.size()), first);
}

// A file the tools replace keeps what it carried (the same copy as a save
// of the program's: its mode and an extended attribute of the user's here),
// for both writers and for --append.
TEST_F(OutputRuleTest, AReplacedFileKeepsWhatItCarries) {
  struct Case {
    const char* what;
    std::function<Result()> run;
  };
  WriteFile("people.csv", "Name\nAda\n");
  const Case cases[] = {
      {"export",
       [&] {
         return Export({"--force", "-o", Path("kept.dat"), Path("e.dat")});
       }},
      {"import",
       [&] {
         return Import({"--force", "-o", Path("kept.dat"), Path("in.tsv")});
       }},
      {"append",
       [&] {
         // Here kept.dat is both read and replaced, as the new records go behind those it holds.
         return Import({"--append", "--by-position", "-o", Path("kept.dat"), Path("people.csv")});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, with mode and attribute set again, so no case passes on what the
    // one before left.
    WriteFile("kept.dat", data_);
    ASSERT_EQ(::chmod(Path("kept.dat").c_str(), 0640), 0);
    const char note[] = "mine";
    // The size 4 leaves out the closing zero of "mine". The zeroed buffer further down supplies it
    // again for the comparison as a string.
    if (::setxattr(Path("kept.dat").c_str(), "user.note", note, 4, 0) != 0)
      GTEST_SKIP() << "no user extended attributes on this file system";
    Result r = c.run();
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(Path("kept.dat").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so a replacement that added one of
    // them would fail.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    char got[16] = {};
    EXPECT_EQ(::getxattr(Path("kept.dat").c_str(), "user.note", got, sizeof got), 4);
    EXPECT_STREQ(got, "mine");
    EXPECT_TRUE(NoTemps(work_));
  }
}

TEST_F(OutputRuleTest, DevicesAndPipesAreWrittenStraight) {
  // The bytes wanted below come from runs that wrote to a string and to a regular file. A pipe
  // must receive exactly the same.
  const std::string tsv = Export({Path("e.dat")}).out;
  ASSERT_EQ(Import({"-o", Path("ref.dat"), Path("in.tsv")}).code, 0);
  const std::string imported = ReadFile("ref.dat");
  ASSERT_GT(tsv.size(), 65536u);  // more than a pipe holds at once
  const struct {
    const char* tool;
    std::function<Result(const std::string& out)> run;
    std::string want;
  } tools[] = {
      {"export",
       [&](const std::string& o) {
         return Export({"-o", o, Path("e.dat")});
       },
       tsv},
      {"import",
       [&](const std::string& o) {
         return Import({"-o", o, Path("in.tsv")});
       },
       imported},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    // Both names mean descriptor 1, which is turned into the pipe for the length of the run.
    for (const char* name : {"/dev/stdout", "-"}) {
      SCOPED_TRACE(name);
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      int saved = ::dup(STDOUT_FILENO);
      Result r{};
      // Once p[1] is closed, descriptor 1 is the only write end left. Putting the saved output
      // back closes that one too, and this gives the reader its end of file.
      std::string got = Drain(p[0], [&] {
        ::dup2(p[1], STDOUT_FILENO);
        ::close(p[1]);
        r = t.run(name);
        ::dup2(saved, STDOUT_FILENO);
      });
      ::close(saved);
      ::close(p[0]);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(got == t.want) << got.size() << " bytes";
      // The dash must be taken as standard output, not as the name of a file in the folder.
      EXPECT_FALSE(Exists("-"));
    }
    {
      SCOPED_TRACE("a pipe");
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      Result r{};
      std::string got = Drain(p[0], [&] {
        // The tool is given the number of the open write end, such as /dev/fd/7. That end belongs
        // to the test, which closes it after the run to let the reader finish.
        r = t.run("/dev/fd/" + std::to_string(p[1]));
        ::close(p[1]);
      });
      ::close(p[0]);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(got == t.want) << got.size() << " bytes";
    }
    {
      SCOPED_TRACE("a named pipe");
      const std::string fifo = Path("fifo");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      Result r{};
      std::string got;
      // Opening a FIFO waits for the other end, so the reader must be under way before the tool
      // runs. `got` belongs to the thread until join.
      std::thread reader([&] { got = ReadFile("fifo"); });
      r = t.run(fifo);
      reader.join();
      // The next tool makes a FIFO of the same name, and mkfifo fails if one is still there.
      fs::remove(fifo);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(got == t.want) << got.size() << " bytes";
    }
  }
  EXPECT_TRUE(NoTemps(work_));
}

// --strict decides only at the end whether anything is written: a pipe gets
// nothing before that, and then all of it or nothing.
TEST_F(OutputRuleTest, StrictImportGivesAPipeNothingUntilItKnows) {
  WriteFile("big.tsv", tsv_ + tsv_ + tsv_);
  ASSERT_EQ(Import({"-o", Path("ref.dat"), Path("big.tsv")}).code, 0);
  const std::string imported = ReadFile("ref.dat");
  ASSERT_GT(imported.size(), 2u * 65536u);                    // more than one buffer goes through the spool
  WriteFile("lossy.tsv", tsv_ + tsv_ + tsv_ + "\xC5\x82\n");  // ł: transliterated
  // Runs a strict import into a new pipe and returns its result with the bytes that came through.
  auto intoPipe = [&](const std::vector<std::string>& args) {
    int p[2];
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has one to
    // return.
    EXPECT_EQ(::pipe(p), 0);
    Result r{};
    std::vector<std::string> all = {"--strict", "-o", "/dev/fd/" + std::to_string(p[1])};
    all.insert(all.end(), args.begin(), args.end());
    std::string got = Drain(p[0], [&] {
      r = Import(all);
      ::close(p[1]);
    });
    ::close(p[0]);
    return std::pair{r, got};
  };
  auto [lossless, all] = intoPipe({Path("big.tsv")});
  EXPECT_EQ(lossless.code, 0) << lossless.err;
  EXPECT_TRUE(all == imported) << all.size() << " bytes";
  auto [lossy, none] = intoPipe({Path("lossy.tsv")});
  // Code 1 and not 2: the file was read to its end, and the one character that had to be
  // transliterated, in its last line, holds back all the records before it.
  EXPECT_EQ(lossy.code, 1);
  EXPECT_NE(lossy.err.find("none written"), std::string::npos) << lossy.err;
  EXPECT_EQ(none.size(), 0u);
  // No temporary folder to hold it in: refused before anything is read.
  const char* tmp = std::getenv("TMPDIR");
  // Copied before setenv, which may make the pointer from getenv invalid. From then on `tmp` only
  // tells whether the variable was set, so that an unset one is unset again and not left empty.
  const std::string saved = tmp ? tmp : "";
  ::setenv("TMPDIR", Path("missing").c_str(), 1);
  auto [refused, nothing] = intoPipe({Path("in.tsv")});
  if (tmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // in.tsv itself has nothing to transliterate, so the refusal can only come from the folder that
  // does not exist.
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("cannot hold back the output"), std::string::npos) << refused.err;
  EXPECT_EQ(nothing.size(), 0u);
  EXPECT_TRUE(NoTemps(work_));
}

TEST_F(OutputRuleTest, AFailedWriteIsReportedAndLeavesNothing) {
  const struct {
    const char* tool;
    std::function<Result(const std::string& out)> run;
  } tools[] = {
      {"export",
       [&](const std::string& o) {
         return Export({"-o", o, Path("e.dat")});
       }},
      {"import",
       [&](const std::string& o) {
         return Import({"-o", o, Path("in.tsv")});
       }},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    // Linux's /dev/full opens like any device but fails every write with "No space left on
    // device", so this tries the error of the write, not of the opening.
    Result full = t.run("/dev/full");
    EXPECT_EQ(full.code, 2);
    EXPECT_NE(full.err.find("failed: No space left on device (error 101)"), std::string::npos) << full.err;
  }
  fs::create_directories(work_ + "/out");
  // Permission bits do not stop root, so the read-only folder proves something only for other
  // users. Root takes the way through the small tmpfs below.
  if (::geteuid() != 0) {
    // A folder in which no file can be made.
    fs::permissions(work_ + "/out", fs::perms(0555));
    for (const auto& t : tools) {
      SCOPED_TRACE(std::string(t.tool) + ", a read-only folder");
      Result r = t.run(work_ + "/out/x.dat");
      EXPECT_EQ(r.code, 2);
      EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_empty(work_ + "/out"));
    }
    // Made writable again so that the folder can be cleared away after the test.
    fs::permissions(work_ + "/out", fs::perms(0755));
    return;
  }
  // Root writes into any folder: a disk that fills up instead, a tmpfs
  // smaller than the output, in a mount namespace of its own.
  ChildResult c = InChild([&] {
    // 32k holds less than half of what either tool writes, so the disk fills up in the middle of
    // the output. The mount is made in a child, and the tests that follow do not see it.
    if (!PrivateMounts() || !MountTmpfs(work_ + "/out", "32k")) return std::string("no mounts");
    std::string seen;
    for (const auto& t : tools) {
      Result r = t.run(work_ + "/out/x.dat");
      // Any error other than 101 is put into the text as it stands, so that a mismatch in the
      // parent shows what the tool really said.
      seen += std::string(t.tool) + " " + std::to_string(r.code) + " " +
              (r.err.find("(error 101)") != std::string::npos ? "full" : r.err) + " " +
              (fs::is_empty(work_ + "/out") ? "nothing left" : "left files") + "\n";
    }
    return seen;
  });
  if (c.out == "no mounts") GTEST_SKIP() << "no mount namespace here: the full disk is not tried";
  // Tells a child that ended early from one that reported a wrong outcome.
  EXPECT_TRUE(c.finished);
  EXPECT_EQ(c.out, "export 2 full nothing left\nimport 2 full nothing left\n");
}

}  // namespace
}  // namespace orbdex::test
