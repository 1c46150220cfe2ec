// Two programs, two real processes, each saving its own DataFile of one
// folder at the same moment: both temporary files exist side by side and
// both renames happen together. Neither may touch the other's files, and
// the EnvironmentFile they both write at the end holds one program's
// version whole.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "platform/fd.h"
#include "platform/writers_lock.h"
#include "state/product.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

bool IsSaveTemp(const std::string& name) {
  for (const char* prefix : {"orbdex.tmp.", "obsort.tmp.", "ORBDEX.ENV."})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

int SaveTempsIn(const std::string& folder) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) n += IsSaveTemp(e.path().filename().string());
  return n;
}

std::string HeaderWithThirdLabel(const std::string& label) {
  std::string h;
  for (int k = 1; k <= 10; ++k) {
    std::string name = k == 3 ? label : "Field" + std::string(k < 10 ? " " : "") + std::to_string(k) + ":";
    h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3), name}) + "\r\n";
  }
  return h;
}

std::string Lines(const std::vector<std::string>& records) {
  std::string s;
  for (const auto& r : records) s += r + "\r\n";
  return s;
}

// The record lines of a file (every line after the tenth).
std::vector<std::string> RecordLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (int n = 0; at < bytes.size(); ++n) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    if (n >= 10) lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// How many of the expected record lines the file does not hold.
int RecordsLost(const std::string& expected, const std::string& actual) {
  std::vector<std::string> want = RecordLines(expected), have = RecordLines(actual);
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  std::vector<std::string> missing;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
  return static_cast<int>(missing.size());
}

class OverlapTest : public ProgramTest {
 protected:
  // Program `c` ('a' or 'b') works on c.dat: these records, out of order.
  static std::vector<std::string> Records(char c) {
    const std::string p(1, c);
    return {Rec10({p + "3", "three"}), Rec10({p + "1", "one"}), Rec10({p + "2", "two"})};
  }

  struct Command {
    const char* name;
    std::function<Keys(char)> keys;
    // Every file of the folder afterwards, by name, for program c.
    std::function<std::map<std::string, std::string>(char)> after;
    // The DataFile that program c's EnvironmentFile names at the end.
    std::function<std::string(char)> remembered;
    int meetings;  // save steps met: the command's and the EnvironmentFile's
    // The file program c imports, and its bytes.
    std::function<std::pair<std::string, std::string>(char)> source = nullptr;
  };

  static std::vector<Command> Commands() {
    auto own = [](char c) { return std::string(1, c) + ".dat"; };
    auto unchanged = [own](char c) {
      return std::map<std::string, std::string>{{own(c), DataFileBytes(Records(c))}};
    };
    auto tab = [](char c) { return std::string(1, c) + "1\tone\r\n" + std::string(1, c) + "2\ttwo\r\n"; };
    auto pbk = [](char c) {
      return "HEADR" + PhoneBookEntry(std::string(1, c) + " name", "123") + PhoneBookEntry("second", "4") +
             '\0';
    };
    return {
        {"delete", [](char) { return Keys().F(7).Enter().F(10); },
         [own](char c) {
           auto r = Records(c);
           return std::map<std::string, std::string>{{own(c), DataFileBytes({r[1], r[2]})}};
         },
         own, 4},
        {"edit save", [](char) { return Keys().F(9).End().Text("x").F(2).F(10); },
         [own](char c) {
           auto r = Records(c);
           return std::map<std::string, std::string>{
               {own(c), DataFileBytes({r[1], r[2], Rec10({std::string(1, c) + "3x", "three"})})}};
         },
         own, 4},
        {"layout save",
         [](char) { return Keys().F(2).Down().Down().F(6).Text("Three:").Enter().F(10).F(10); },
         [own](char c) {
           return std::map<std::string, std::string>{
               {own(c), HeaderWithThirdLabel("Three:") + Lines(Records(c))}};
         },
         own, 4},
        {"sort", [](char) { return Keys().F(6).F(6).Enter().F(10); },
         [own](char c) {
           auto r = Records(c);
           return std::map<std::string, std::string>{{own(c), DataFileBytes({r[1], r[2], r[0]})}};
         },
         own, 4},
        {"tab import",
         [](char c) {
           const std::string p(1, c);
           return Keys().F(5).F(5).Text(p + ".txt").Enter().Text("i" + p + ".dat").Enter().F(10);
         },
         [unchanged, tab](char c) {
           const std::string p(1, c);
           auto files = unchanged(c);
           files[p + ".txt"] = tab(c);
           files["i" + p + ".dat"] = DataFileBytes({Rec10({p + "1", "one"}), Rec10({p + "2", "two"})});
           return files;
         },
         [](char c) { return "i" + std::string(1, c) + ".dat"; }, 4,
         [tab](char c) { return std::make_pair(std::string(1, c) + ".txt", tab(c)); }},
        {"PhoneBook import",
         [](char c) {
           const std::string p(1, c);
           return Keys().F(5).F(9).Text(p + ".pbk").Enter().Text("p" + p + ".dat").Enter().F(10);
         },
         [unchanged, pbk](char c) {
           const std::string p(1, c);
           auto files = unchanged(c);
           files[p + ".pbk"] = pbk(c);
           files["p" + p + ".dat"] =
               PhoneBookHeader() + Lines({Rec10({p + " name", "123"}), Rec10({"second", "4"})});
           return files;
         },
         [](char c) { return "p" + std::string(1, c) + ".dat"; }, 4,
         [pbk](char c) { return std::make_pair(std::string(1, c) + ".pbk", pbk(c)); }},
        {"quitting at once", [](char) { return Keys().F(10); }, unchanged, own, 2},
    };
  }

  static std::string EnvFor(const std::string& dataFile) {
    return std::string(kProductTitle) + kMakersNotice + "\r\n" + dataFile + "\r\n\r\n";
  }

  // Program `c` in a child process. It says when it is up (after it read
  // the EnvironmentFile) on `ready`, and meets the other program at each
  // save's creation of its temporary file and at its rename. Exit status:
  // the program's, or 70 when the two temporary files were never side by
  // side, 71 when the other did not come, 72 when the meetings were not
  // the expected ones.
  pid_t StartProgram(const Keys& keys, Meeting m, int ready, int meetings) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(30);
    int met = 0;
    bool alone = false, apart = false;
    faultHook = [&](FileOp op, const std::string& path) {
      if ((op != FileOp::Create && op != FileOp::Rename) || !IsSaveTemp(path.substr(path.rfind('/') + 1)))
        return 0;
      ++met;
      if (!alone && !Meet(m)) alone = true;
      if (op == FileOp::Rename && !alone) {
        // Both are written and not yet renamed: both lie in the folder now.
        if (SaveTempsIn(path.substr(0, path.rfind('/'))) < 2) apart = true;
        if (!Meet(m)) alone = true;
      }
      return 0;
    };
    betweenKeys = [&](int n) {
      char c = 1;
      if (n == 0 && ::write(ready, &c, 1) != 1) alone = true;
    };
    int code = Run(keys);
    ::_exit(alone ? 71 : apart ? 70 : met != meetings ? 72 : code);
  }

  void Clear(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove(e.path(), ec);
  }
};

TEST_F(OverlapTest, TwoProgramsSavingInOneFolderAtOnce) {
  constexpr int kRoundsEach = 40;
  int rounds = 0, lost = 0;
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    for (int round = 0; round < kRoundsEach; ++round) {
      Clear(work_);
      Clear(driveC_ + "/_DAT");
      std::map<std::string, std::string> expected;
      for (char c : {'a', 'b'})
        for (const auto& [name, bytes] : command.after(c)) expected[name] = bytes;
      // The inputs: every file as it is before the command.
      for (char c : {'a', 'b'}) {
        WriteFile(std::string(1, c) + ".dat", DataFileBytes(Records(c)));
        if (command.source) {
          auto [name, bytes] = command.source(c);
          WriteFile(name, bytes);
        }
      }
      int aToB[2], bToA[2], ready[2];
      ASSERT_EQ(::pipe(aToB), 0);
      ASSERT_EQ(::pipe(bToA), 0);
      ASSERT_EQ(::pipe(ready), 0);
      // Each program reads an EnvironmentFile that names its own DataFile.
      WriteEnv("a.dat");
      pid_t a = StartProgram(command.keys('a'), {aToB[1], bToA[0]}, ready[1], command.meetings);
      bool up = ByteWithin(ready[0], 10000);
      WriteEnv("b.dat");
      pid_t b = StartProgram(command.keys('b'), {bToA[1], aToB[0]}, ready[1], command.meetings);
      up = ByteWithin(ready[0], 10000) && up;
      for (int fd : {aToB[0], aToB[1], bToA[0], bToA[1], ready[0], ready[1]}) ::close(fd);
      int sa = 0, sb = 0;
      ::waitpid(a, &sa, 0);
      ::waitpid(b, &sb, 0);
      ++rounds;
      EXPECT_TRUE(up);
      EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << "round " << round << ", a: status " << sa;
      EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << "round " << round << ", b: status " << sb;
      // Every file byte for byte, and nothing else in the folder. The
      // children end at _exit, before the program's end that removes its
      // lock files, which stay as a killed program's do: none held.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(work_)) {
        const std::string name = e.path().filename().string();
        if (!IsLockFileName(name)) {
          names.push_back(name);
          continue;
        }
        UniqueFd lock(::open(e.path().c_str(), O_WRONLY | O_NOFOLLOW));
        EXPECT_TRUE(lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) << name << ", round " << round;
      }
      std::sort(names.begin(), names.end());
      std::vector<std::string> wanted;
      for (const auto& [name, bytes] : expected) wanted.push_back(name);
      EXPECT_EQ(names, wanted) << "round " << round;
      for (const auto& [name, bytes] : expected) {
        std::string now = ReadFile(name);
        EXPECT_EQ(now, bytes) << name << ", round " << round;
        if (name.find(".dat") != std::string::npos) lost += RecordsLost(bytes, now);
      }
      const std::string env = ReadFile(EnvPath());
      EXPECT_TRUE(env == EnvFor(command.remembered('a')) || env == EnvFor(command.remembered('b')))
          << "round " << round << ": " << env;
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_TRUE(LeftoverTemps(driveC_ + "/_DAT").empty());
      if (HasFailure()) break;
    }
  }
  std::cout << "overlapping saves in one folder: rounds " << rounds << ", records lost " << lost << "\n";
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace orbdex::test
