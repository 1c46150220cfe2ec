// Kills a real child process in the middle of rewrites and appends of a large
// DataFile: afterwards the DataFile is always whole, the old one or the new.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "support/program.h"

namespace orbdex::test {
namespace {

class CrashTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::vector<std::string> recs;
    for (int i = 1; i <= 20000; ++i) recs.push_back(Rec({"record " + std::to_string(i), "some value", "x"}));
    before_ = DataFileBytes(recs);
    recs.erase(recs.begin());
    afterDelete_ = DataFileBytes(recs);
    recs.insert(recs.begin(), Rec({"record 1", "some value", "x"}));
    afterAppend_ = DataFileBytes(recs) + Repeat(0xFE, 9) + "\r\n";
    std::vector<std::string> keys;
    for (int i = 1; i <= 20000; ++i) keys.push_back("record " + std::to_string(i));
    std::sort(keys.begin(), keys.end());  // distinct keys in field 1: plain byte order
    std::vector<std::string> sorted;
    for (const auto& k : keys) sorted.push_back(Rec10({k, "some value", "x"}));
    afterSort_ = DataFileBytes(sorted);
  }

  // Runs the program in a child process; `killAt` > 0 kills it at that file
  // step. Returns the child's wait status.
  int RunChild(const Keys& keys, int killAt, int killAfterMicros = -1) {
    WriteFile("big.dat", before_);
    WriteEnv("big.dat");
    pid_t pid = ::fork();
    if (pid == 0) {
      int ops = 0;
      faultHook = [&](FileOp op, const std::string&) {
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

  void ExpectWhole(const std::string& after, const std::string& where) {
    std::string now = ReadFile("big.dat");
    EXPECT_TRUE(now == before_ || now == after) << where << ": " << now.size() << " bytes";
  }

  std::string before_, afterDelete_, afterAppend_, afterSort_;
};

TEST_F(CrashTest, KilledAtEveryFileStep) {
  const struct {
    const char* name;
    Keys keys;
    const std::string& after;
  } commands[] = {
      {"delete", Keys().F(7).Enter().F(10), afterDelete_},
      {"append", Keys().F(8).F(10), afterAppend_},
      {"sort", Keys().F(6).F(6).Enter().F(10), afterSort_},
  };
  for (const auto& c : commands) {
    bool finished = false;
    for (int step = 1; step < 100 && !finished; ++step) {
      int status = RunChild(c.keys, step);
      finished = WIFEXITED(status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
      }
      ExpectWhole(c.after, std::string(c.name) + " step " + std::to_string(step));
    }
    EXPECT_TRUE(finished) << c.name;
    EXPECT_TRUE(ReadFile("big.dat") == c.after) << c.name << ": not the expected result";
  }
}

TEST_F(CrashTest, KilledAtRandomMoments) {
  // How long one delete takes here, to spread the kills over it.
  auto t0 = std::chrono::steady_clock::now();
  RunChild(Keys().F(7).Enter().F(10), 0);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long long> when(0, micros);
  for (int i = 0; i < 25; ++i) {
    RunChild(Keys().F(7).Enter().F(10), 0, static_cast<int>(when(rng)));
    ExpectWhole(afterDelete_, "kill " + std::to_string(i));
  }
}

}  // namespace
}  // namespace orbdex::test
