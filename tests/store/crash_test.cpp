// Kills a real child process in the middle of every command that writes a
// large DataFile: afterwards the DataFile is always whole, the old one or
// the new.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Runs each writing command on a DataFile of 20000 records in a forked child, and compares the
// file on disk with its two permitted contents. SIGKILL cannot be caught, so the child gets no
// chance to tidy up. For each command an undisturbed run comes first and yields the finished file;
// the runs that follow are killed at a counted file step or after a random time.
class CrashTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::vector<std::string> recs;
    for (int i = 1; i <= 20000; ++i) recs.push_back(Rec({"record " + std::to_string(i), "some value", "x"}));
    before_ = DataFileBytes(recs);
    std::string tab;
    for (int i = 1; i <= 20000; ++i) tab += "tab " + std::to_string(i) + "\tvalue\r\n";
    tab_ = tab;
    std::string pbk = "HEADR";
    // The length is passed because the bytes contain zeros: without it the string would end after
    // the first two.
    for (int i = 0; i < 5000; ++i) pbk += std::string("\x01\x0C\x00\x04\x04\x00\x00", 7) + "name" + "1234";
    pbk_ = pbk + '\0';
  }

  // Runs the program in a child process; `killAt` > 0 kills it at that file
  // step, `killAfterMicros` >= 0 after that long. Returns the wait status.
  int RunChild(const Keys& keys, int killAt, int killAfterMicros = -1) {
    // A killed child may have left any of these changed, so each run starts from the same files
    // again.
    WriteFile("big.dat", before_);
    WriteFile("in.txt", tab_);
    WriteFile("in.pbk", pbk_);
    WriteEnv("big.dat");
    pid_t pid = ::fork();
    if (pid == 0) {
      int ops = 0;
      faultHook = [&](FileOp op, const std::string&) {
        // Reads and opens for reading are not counted, as they change nothing on disk. The count
        // is 1 at the first step, so a killAt of 0 never matches and the child runs to its end.
        if (op != FileOp::Read && op != FileOp::OpenRead && ++ops == killAt) ::raise(SIGKILL);
        return 0;
      };
      ::_exit(Run(keys));
    }
    if (killAfterMicros >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  bool Whole(const std::string& after) {
    std::string now = ReadFile("big.dat");
    return now == before_ || now == after;
  }

  struct Command {
    const char* name;
    Keys keys;
  };
  std::vector<Command> Commands() const {
    return {
        {"delete", Keys().F(7).Enter().F(10)},
        {"append", Keys().F(8).F(10)},
        {"edit save", Keys().F(9).Text("x").F(2).F(10)},
        {"layout save", Keys().F(2).Down().F(6).Text("X").Enter().Esc().F(10)},
        {"sort", Keys().F(6).F(6).Enter().F(10)},
        {"tab import over the DataFile",
         Keys().F(5).F(5).Text("in.txt").Enter().Text("big.dat").Enter().Text("y").Enter().F(10)},
        {"PhoneBook import over the DataFile",
         Keys().F(5).F(9).Text("in.pbk").Enter().Text("big.dat").Enter().Text("y").Enter().F(10)},
    };
  }

  std::string before_, tab_, pbk_;
};

TEST_F(CrashTest, KilledAtEveryFileStep) {
  int kills = 0, lost = 0;
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    RunChild(c.keys, 0);
    const std::string after = ReadFile("big.dat");
    // A command that changed nothing would pass every later check without proving anything.
    EXPECT_FALSE(after == before_);
    bool finished = false;
    // The child is killed at each step in turn until the number exceeds the steps it takes. With
    // 12 steps, runs 1 to 12 are killed and run 13 exits by itself, which ends the loop.
    for (int step = 1; step < 200 && !finished; ++step) {
      int status = RunChild(c.keys, step);
      finished = WIFEXITED(status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      } else {
        ++kills;
      }
      bool whole = Whole(after);
      lost += !whole;
      EXPECT_TRUE(whole) << "step " << step;
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(ReadFile("big.dat") == after) << "not the expected result";
  }
  std::cout << "kills at file steps: " << kills << ", DataFiles not whole: " << lost << "\n";
}

TEST_F(CrashTest, KilledAtRandomMoments) {
  std::mt19937 rng(12345);
  int kills = 0, lost = 0;
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    auto t0 = std::chrono::steady_clock::now();
    RunChild(c.keys, 0);
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const std::string after = ReadFile("big.dat");
    // The measured time includes writing the input files, so a late draw can fall after the
    // child's end; the file must then equal the finished one.
    std::uniform_int_distribution<long long> when(0, micros);
    for (int i = 0; i < 8; ++i) {
      RunChild(c.keys, 0, static_cast<int>(when(rng)));
      ++kills;
      bool whole = Whole(after);
      lost += !whole;
      EXPECT_TRUE(whole) << "kill " << i;
    }
  }
  std::cout << "kills at random moments: " << kills << ", DataFiles not whole: " << lost << "\n";
}

}  // namespace
}  // namespace orbdex::test
