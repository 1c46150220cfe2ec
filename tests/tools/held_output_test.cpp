// The tools' output at the same moment as other programs and signals: the
// output's lock held from its check to its rename (a second program refused
// meanwhile), --force for an existing output, regular files known by stat
// wherever they are (/dev/shm), descriptors written as they are, and no
// temporary file left by SIGINT, SIGTERM, SIGHUP or a file-size limit.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/datafile.h"
#include "support/program.h"
#include "tools/pause_point.h"
#include "tools/run_tool.h"
#include "tools/signals.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

class HeldOutputTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::vector<std::string> recs;
    for (int i = 0; i < 2000; ++i) recs.push_back(Rec10({"name " + std::to_string(i), "555 0100"}));
    data_ = DataFileBytes(recs);
    WriteFile("in.dat", data_);
    tsv_ = RunTool("orbdex-export", {Path("in.dat")}).out;
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string data_, tsv_;
};

TEST_F(HeldOutputTest, AnExistingOutputOnlyWithForceForBothWriters) {
  WriteFile("in.tsv", "a\tb\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } writers[] = {{"orbdex-export", {Path("in.dat")}}, {"orbdex-import", {Path("in.tsv")}}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.tool);
    WriteFile("old.out", "an old export\n");
    WriteFile("empty.out", "");
    auto run = [&](std::vector<std::string> front) {
      front.insert(front.end(), w.args.begin(), w.args.end());
      return RunTool(w.tool, front);
    };
    ToolRun refused = run({"-o", Path("old.out")});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, std::string(w.tool) + ": " + Path("old.out") +
                               " exists and is not empty (--force replaces it)\n");
    EXPECT_EQ(ReadFile("old.out"), "an old export\n");
    EXPECT_EQ(run({"-o", Path("empty.out")}).code, 0);
    EXPECT_EQ(run({"--force", "-o", Path("old.out")}).code, 0);
    EXPECT_EQ(ReadFile("old.out"), ReadFile("empty.out"));
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

// /dev/shm is a tmpfs anyone may write: a regular file there is replaced
// as any other is, never written over in place.
TEST_F(HeldOutputTest, ARegularFileUnderDevIsReplacedSafely) {
  char tmpl[] = "/dev/shm/orbdex-test-XXXXXX";
  if (!::mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm here";
  const std::string dir = tmpl;
  const std::string target = dir + "/cards.dat", link = dir + "/other-name.dat";
  std::ofstream(target, std::ios::binary) << std::string(300000, 'x');
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_hard_link(target, link);
  const ino_t before = Inode(target);
  ToolRun refused = RunTool("orbdex-export", {"-o", target, Path("in.dat")});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("exists and is not empty"), std::string::npos) << refused.err;
  ToolRun r = RunTool("orbdex-export", {"--force", "-o", target, Path("in.dat")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ReadFile(target) == tsv_);                // whole, not the old tail behind it
  EXPECT_NE(Inode(target), before);                     // a new file took the name
  EXPECT_EQ(ReadFile(link), std::string(300000, 'x'));  // the other name keeps the old one
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_TRUE(LeftoverTemps(dir).empty());
  fs::remove_all(dir);
}

// The names of a descriptor are that descriptor, written where it stands,
// as standard output is: a file the shell opened for appending keeps what
// it held.
TEST_F(HeldOutputTest, NamesOfADescriptorAreWrittenDirectly) {
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(prefix);
    WriteFile("log.txt", "before\n");
    const int fd = ::open(Path("log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const ino_t before = Inode(Path("log.txt"));
    ToolRun r = RunTool("orbdex-export", {"-o", prefix + std::to_string(fd), Path("in.dat")});
    ::close(fd);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadFile("log.txt") == "before\n" + tsv_);
    EXPECT_EQ(Inode(Path("log.txt")), before);
    EXPECT_TRUE(LeftoverTemps().empty());
  }
  ToolRun closed = RunTool("orbdex-export", {"-o", "/dev/fd/987", Path("in.dat")});
  EXPECT_EQ(closed.code, 2);
  EXPECT_EQ(closed.err, "orbdex-export: cannot write /dev/fd/987: Bad file descriptor (error 31)\n");
  // The input, by its descriptor's name: refused.
  const int in = ::open(Path("in.dat").c_str(), O_WRONLY | O_APPEND);
  ToolRun self = RunTool("orbdex-export", {"-o", "/dev/fd/" + std::to_string(in), Path("in.dat")});
  ::close(in);
  EXPECT_EQ(self.code, 2);
  EXPECT_NE(self.err.find("is the input"), std::string::npos) << self.err;
  EXPECT_TRUE(ReadFile("in.dat") == data_);
}

// While a tool stands between its check of the output and its rename, the
// output is locked: Orbdex (and another tool) opening it is refused.
TEST_F(HeldOutputTest, ASecondProgramIsRefusedWhileAToolHoldsTheOutput) {
  WriteFile("out.dat", DataFileBytes({Rec10({"old"})}));
  WriteFile("in.tsv", "new\tcard\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } writers[] = {
      {"orbdex-export", {"--force", "-o", Path("out.dat"), Path("in.dat")}},
      {"orbdex-import", {"--force", "-o", Path("out.dat"), Path("in.tsv")}},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.tool);
    const std::string before = ReadFile("out.dat");
    PausePoint atRename(FileOp::Rename, "/orbdex.tmp.");
    atRename.Start([&] { return RunTool(w.tool, w.args, "", atRename.Hooks()).code; });
    ASSERT_TRUE(atRename.Reached());
    FileSystem files(DriveMap{}, work_);
    DataFile other(files);
    EXPECT_EQ(other.Open(Path("out.dat")), 5);
    ToolRun second = RunTool("orbdex-export", {"--force", "-o", Path("out.dat"), Path("in.dat")});
    EXPECT_EQ(second.code, 2);
    EXPECT_NE(second.err.find("is open in Orbdex or another Orbdex tool"), std::string::npos) << second.err;
    EXPECT_EQ(ReadFile("out.dat"), before);
    atRename.Release();
    const int status = atRename.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(ReadFile("out.dat"), before);
    EXPECT_NE(other.Open(Path("out.dat")), 5);  // free again once it is in place
    other.Close();
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

// A new output that another program makes while the tool writes it is
// left as that program made it.
TEST_F(HeldOutputTest, ANewOutputMadeMeanwhileIsNotReplaced) {
  PausePoint atWrite(FileOp::Write, "/orbdex.tmp.");
  atWrite.Start([&] {
    return RunTool("orbdex-export", {"-o", Path("new.tsv"), Path("in.dat")}, "", atWrite.Hooks()).code;
  });
  ASSERT_TRUE(atWrite.Reached());
  WriteFile("new.tsv", "made meanwhile\n");
  atWrite.Release();
  const int status = atWrite.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(ReadFile("new.tsv"), "made meanwhile\n");
  EXPECT_TRUE(LeftoverTemps().empty());
}

// A signal while the output is written: the temporary file goes, the
// output stays as it was, and the signal ends the tool.
TEST_F(HeldOutputTest, SignalsRemoveTheTemporaryFile) {
  WriteFile("in.tsv", tsv_ + tsv_ + tsv_);  // more than one buffer: written before the end
  WriteFile("out.dat", "old\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* tool : {"orbdex-export", "orbdex-import"}) {
      SCOPED_TRACE(std::string(tool) + " " + strsignal(sig));
      std::vector<std::string> args = {"--force", "-o", Path("out.dat"),
                                       Path(std::string(tool) == "orbdex-export" ? "in.dat" : "in.tsv")};
      // Paused at its first write, with its temporary file made.
      PausePoint atWrite(FileOp::Write, "/orbdex.tmp.");
      atWrite.Start([&] {
        // As a tool started from a terminal: none of them ignored (a test
        // run in the background may have been started with SIGINT ignored,
        // which a tool keeps).
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        tools::InstallSignalHandlers();
        return RunTool(tool, args, "", atWrite.Hooks()).code;
      });
      ASSERT_TRUE(atWrite.Reached());
      EXPECT_EQ(LeftoverTemps().size(), 1u);
      atWrite.Signal(sig);
      const int status = atWrite.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_EQ(ReadFile("out.dat"), "old\n");
    }
  }
}

// A file-size limit is a full disk: the write fails (code 101), nothing is
// left, and SIGXFSZ does not kill the tool.
TEST_F(HeldOutputTest, AFileSizeLimitIsAFullDisk) {
  PausePoint none(FileOp::Truncate, "never");
  none.Start([&] {
    tools::InstallSignalHandlers();
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ToolRun r = RunTool("orbdex-export", {"-o", Path("big.tsv"), Path("in.dat")});
    return r.code == 2 && r.err.find("failed: File too large (error 101)") != std::string::npos ? 0 : 1;
  });
  const int status = none.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(Exists("big.tsv"));
  EXPECT_TRUE(LeftoverTemps().empty());
}

}  // namespace
}  // namespace orbdex::test
