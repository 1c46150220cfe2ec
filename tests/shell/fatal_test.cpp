// The ways out that are not Quit: failed writes, the user break, a terminal
// that goes away.

#include <cerrno>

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

TEST_F(FatalTest, FullDiskWhileSavingTheEnvironmentFileAtQuit) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("ORBDEX.ENV") != std::string::npos ? ENOSPC : 0;
  };
  EXPECT_EQ(Run(Keys().F(10).Esc()), 101);
  EXPECT_EQ(Row(Last(), 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_FALSE(Exists(EnvPath()));  // no half-written EnvironmentFile
}

}  // namespace
}  // namespace orbdex::test
