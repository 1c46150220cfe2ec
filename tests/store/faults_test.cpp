// Every file operation of every command that writes, failed on purpose, one
// at a time: the program takes its fatal path with the right code (or, for
// an open it tests, reports the error and goes on), and the DataFile is
// whole afterwards, as it was or as the command makes it.

#include <cerrno>
#include <iostream>

#include "support/program.h"

namespace orbdex::test {
namespace {

class FaultsTest : public ProgramTest {
 protected:
  std::string Before() const {
    return DataFileBytes({Rec10({"r1", "b"}), Rec10({"r2", "a"}), Rec10({"r3", "c"})});
  }
  void Reset() {
    WriteFile("f.dat", Before());
    WriteFile("in.txt", "t1\tx\r\nt2\ty\r\n");
    WriteFile("in.pbk", std::string("HEADR\x01\x0A\x00\x03\x03\x00\x00"
                                    "Bobnum\x00",
                                    18));
    WriteEnv("f.dat");
  }
  static int ExpectedCode(FileOp op, int err) {
    if (err == ENOSPC) return 101;
    // A mapped file that cannot be read is a read fault too.
    return op == FileOp::Read || op == FileOp::Map ? 100 : 162;
  }
};

TEST_F(FaultsTest, EveryOperationOfEveryWritingCommand) {
  const struct {
    const char* name;
    Keys keys;
  } commands[] = {
      {"append", Keys().F(8)},
      {"delete", Keys().Right().F(7).Enter()},
      {"edit save", Keys().F(9).Text("x").F(2)},
      {"layout save", Keys().F(2).Down().F(6).Text("L").Enter().Esc()},
      {"sort", Keys().F(6).F(6).Down().Enter()},
      {"tab import over the open file", Keys().F(5).F(5).Text("in.txt").Enter().Text("f.dat").Enter()},
      {"PhoneBook import over the open file", Keys().F(5).F(9).Text("in.pbk").Enter().Text("f.dat").Enter()},
      {"the EnvironmentFile at the end", Keys()},
  };
  int points = 0, lost = 0;
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // What the command makes of the file when nothing fails.
    Reset();
    // Then back to Browse mode from wherever the command left the program
    // (an error row, Import mode), quit, and answer an error row at the end.
    Keys keys = c.keys;
    keys.Esc().Esc().F(10).Esc();
    faultHook = nullptr;
    ASSERT_EQ(Run(keys), 0);
    const std::string after = ReadFile("f.dat");
    for (int err : {ENOSPC, EIO}) {
      for (int failAt = 1;; ++failAt) {
        Reset();
        int ops = 0;
        FileOp failed{};
        std::string failedPath;
        bool hit = false;
        // Every operation fails in its turn, opens included.
        faultHook = [&](FileOp op, const std::string& path) {
          if (++ops != failAt) return 0;
          failed = op;
          failedPath = path;
          hit = true;
          return err;
        };
        int code = Run(keys);
        if (!hit) break;
        ++points;
        std::string now = ReadFile("f.dat");
        bool whole = now == Before() || now == after;
        lost += !whole;
        EXPECT_TRUE(whole) << "step " << failAt << ": the DataFile is neither as before nor as after";
        EXPECT_TRUE(LeftoverTemps().empty()) << "step " << failAt;
        // An open or a create that the program tests reports its error row
        // and goes on (the keys that follow may then answer a question,
        // until they run out); any other failure is fatal, with its code.
        bool tested = failed == FileOp::OpenRead || failed == FileOp::Create;
        if (code != 0 && !(tested && code == 255)) {
          EXPECT_EQ(code, ExpectedCode(failed, err)) << "step " << failAt;
          EXPECT_EQ(Row(Last(), 1).substr(0, 6), "Fatal ") << "step " << failAt;
          // A fatal end forgets the DataFile; a failed save of the
          // EnvironmentFile itself leaves the old one as it was.
          if (failedPath.find("/_DAT/ORBDEX.ENV.") != std::string::npos)
            EXPECT_EQ(ReadFile(EnvPath()), "Orbdex V1.0 notice\r\nf.dat\r\n\r\n") << "step " << failAt;
          else
            EXPECT_FALSE(Exists(EnvPath())) << "step " << failAt;
        } else if (code == 0) {
          EXPECT_TRUE(tested) << "step " << failAt;
        }
      }
    }
  }
  std::cout << "fault points tried: " << points << ", DataFiles not whole: " << lost << "\n";
}

}  // namespace
}  // namespace orbdex::test
