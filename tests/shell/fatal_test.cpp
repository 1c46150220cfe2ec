// The ways out that are not Quit: failed writes, the user break, a terminal
// that goes away.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

class FatalTest : public ProgramTest {};

TEST_F(FatalTest, FullDiskWhileWritingShowsFatalRowWaitsAndForgetsTheDataFile) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  // The new file is written whole beside its name first.
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("/orbdex.tmp.") != std::string::npos ? ENOSPC : 0;
  };
  // F3 closes a.dat and makes new.dat, whose write fails: no file is left.
  int code = Run(Keys().F(3).Text("new.dat").Enter().Text("x"));
  EXPECT_EQ(code, 101);
  const auto& shots = Snapshots();
  const auto& fatal = shots.back();
  EXPECT_EQ(Row(fatal, 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_EQ(frontEnd().keysLeft(), 0u);  // the key was read by the wait
  EXPECT_FALSE(Exists(EnvPath()));
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Rec({"x"})}));
  EXPECT_FALSE(Exists("new.dat"));
  EXPECT_TRUE(LeftoverTemps().empty());
  EXPECT_EQ(RightTrim(console().RowText(24, 80)), "Orbdex V1.0 (c) 2026 The Orbdex developers");
}

TEST_F(FatalTest, UserBreakAtAKeyGivesCode255) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  int code = Run(Keys().Right().Break().F(10));
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Row(Last(), 1), "Fatal 255:Other-Press <ESC>");
  EXPECT_EQ(frontEnd().keysLeft(), 0u);  // F10 only ended the wait
  EXPECT_FALSE(Exists(EnvPath()));
}

TEST_F(FatalTest, UserBreakAtAScreenWrite) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"}), Rec({"y"})}));
  WriteEnv("a.dat");
  // A break queued after F4's prompt answer is noticed by the drawing that
  // follows it, before any further key is read.
  int code = Run(Keys().F(4).Text("a.dat").Enter().Break().Esc());
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Row(Last(), 1), "Fatal 255:Other-Press <ESC>");
}

TEST_F(FatalTest, InputThatEndsDoesNotWaitForAKey) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  int code = Run(Keys());
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Snapshots().size(), 1u);  // no second key request for the fatal row
  EXPECT_FALSE(Exists(EnvPath()));
}

TEST_F(FatalTest, ReadFailureIsDiskReadError) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"}), Rec({"y"})}));
  WriteEnv("a.dat");
  int reads = 0;
  faultHook = [&](FileOp op, const std::string& path) {
    if (op == FileOp::Read && path.find("a.dat") != std::string::npos && ++reads > 3) return EIO;
    return 0;
  };
  EXPECT_EQ(Run(Keys().Home().Home().Esc()), 100);
  EXPECT_EQ(Row(Last(), 1), "Fatal 100:Disk read error-Press <ESC>");
}

TEST_F(FatalTest, AFailedSaveOfTheEnvironmentFileAtQuitKeepsTheOldOne) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"}), Rec({"y"})}));
  const std::string old = "an old notice\r\na.dat\r\nold.hlp\r\n";
  const struct {
    const char* name;
    FileOp op;
    int err;
    int status;
    const char* row;
  } cases[] = {
      {"full disk at a write", FileOp::Write, ENOSPC, 101, "Fatal 101:Out of disk space-Press <ESC>"},
      {"quota at the flush", FileOp::Sync, EDQUOT, 101, "Fatal 101:Out of disk space-Press <ESC>"},
      {"full disk at the close", FileOp::Close, ENOSPC, 101, "Fatal 101:Out of disk space-Press <ESC>"},
      {"full disk at the rename", FileOp::Rename, ENOSPC, 101, "Fatal 101:Out of disk space-Press <ESC>"},
      {"an I/O error at the write", FileOp::Write, EIO, 162, "Fatal 162:Other-Press <ESC>"},
      // Refused by the system, nothing changed: said as a file that cannot
      // be made is, and the end is a normal one.
      {"rename refused", FileOp::Rename, EPERM, 0, "Error 5:No File access-Press <ESC>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(EnvPath(), old);
    int faults = 0;
    faultHook = [&](FileOp op, const std::string& path) {
      if (op != c.op || path.find("/_DAT/ORBDEX.ENV.") == std::string::npos) return 0;
      ++faults;
      return c.err;
    };
    // A move first, so that the EnvironmentFile would name record 2's file
    // all the same: only the write at the end fails.
    EXPECT_EQ(Run(Keys().Right().F(10).Mark("report").Esc()), c.status);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(Row(At("report"), 1), c.row);
    EXPECT_EQ(At("report").beepsSoFar, 1);
    EXPECT_EQ(frontEnd().keysLeft(), 0u);  // the report waited for Esc
    EXPECT_EQ(ReadFile(EnvPath()), old);
    EXPECT_TRUE(LeftoverTemps(driveC_ + "/_DAT").empty());
    EXPECT_EQ(RightTrim(console().RowText(24, 80)), "Orbdex V1.0 (c) 2026 The Orbdex developers");
  }
  // A closed terminal ends as Quit does, and tells of no failure.
  WriteFile(EnvPath(), old);
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("/_DAT/ORBDEX.ENV.") != std::string::npos ? ENOSPC : 0;
  };
  EXPECT_EQ(Run(Keys().Right().HangUp()), 129);
  EXPECT_EQ(ReadFile(EnvPath()), old);
  EXPECT_TRUE(LeftoverTemps(driveC_ + "/_DAT").empty());
  // The next start opens the DataFile it names, with no question.
  faultHook = nullptr;
  EXPECT_EQ(Run(Keys().Mark("start").F(10)), 0);
  EXPECT_EQ(Row(At("start"), 1), "a.dat            1/2              Browse");
  EXPECT_EQ(At("start").beepsSoFar, 0);
}

TEST_F(FatalTest, AReallyFullDiskAtQuitKeepsTheOldEnvironmentFile) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  const std::string old = "an old notice\na.dat\nold.hlp\n";
  const std::string dat = driveC_ + "/_DAT";
  ChildResult r = InChild([&]() -> std::string {
    if (!PrivateMounts() || !MountTmpfs(dat, "64k")) return "no mount";
    WriteFile(EnvPath(), old);
    // Every block of the disk taken, down to the last byte of the last one.
    int fd = ::open((dat + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
    int code = Run(Keys().F(10).Mark("report").Esc());
    return std::to_string(code) + "|" + Row(At("report"), 1) + "|" +
           (ReadFile(EnvPath()) == old ? "kept" : "changed: " + ReadFile(EnvPath())) + "|" +
           std::to_string(LeftoverTemps(dat).size());
  });
  if (r.out == "no mount") GTEST_SKIP() << "no tmpfs of its own to be had here (needs root and mounts)";
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "101|Fatal 101:Out of disk space-Press <ESC>|kept|0");
}

}  // namespace
}  // namespace orbdex::test
