// Worker threads leave the asynchronous signals to the thread that takes
// them, and take the ones their own faults raise: a page of a mapped file
// that another program cuts short under a worker reads as zeros there, as it
// does on the main thread, instead of ending the process.

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/big_array.h"
#include "platform/mapped_file.h"
#include "platform/parallel.h"
#include "store/datafile.h"
#include "store/line_gather.h"
#include "support/in_child.h"
#include "support/program.h"
#include "util/sort_order.h"

namespace orbdex::test {
namespace {

// What a worker must block (the main thread's to take), and what it never
// may (raised by its own fault).
constexpr int kAsynchronous[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP,
                                 SIGPIPE, SIGXFSZ, SIGALRM, SIGCHLD, SIGUSR1,  SIGUSR2};
constexpr int kFaults[] = {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

long ThisThread() {
  return ::syscall(SYS_gettid);
}

// The threads of this process other than this one, each as its mask shows
// in /proc: "ok" when it blocks every asynchronous signal and no fault's,
// "starting" when it blocks them all (the C library starts every thread so,
// until it sets the mask the thread was made with), else the signals it
// has wrong.
std::vector<std::string> OtherThreadsMasks() {
  std::vector<std::string> seen;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return {"no /proc/self/task"};
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || std::stol(e->d_name) == ThisThread()) continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    unsigned long long blocked = 0;
    bool found = false;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0) {
        blocked = std::stoull(line.substr(7), nullptr, 16);
        found = true;
      }
    if (!found) continue;  // ended meanwhile
    auto isBlocked = [blocked](int sig) { return (blocked >> (sig - 1)) & 1; };
    std::string wrong;
    int open = 0, faultsBlocked = 0;
    for (int sig : kAsynchronous)
      if (!isBlocked(sig)) {
        wrong += std::string(" open:") + ::sigabbrev_np(sig);
        ++open;
      }
    for (int sig : kFaults)
      if (isBlocked(sig)) {
        wrong += std::string(" blocked:") + ::sigabbrev_np(sig);
        ++faultsBlocked;
      }
    const bool starting = open == 0 && faultsBlocked == static_cast<int>(std::size(kFaults));
    seen.push_back(wrong.empty() ? "ok" : starting ? "starting" : wrong);
  }
  ::closedir(d);
  return seen;
}

// Each way a worker is started, running `work` on a thread of its own
// while this thread waits for it.
struct Starter {
  const char* name;
  std::function<void(const std::function<void()>& work)> run;
};
const Starter kStarters[] = {
    {"a part",
     [](const std::function<void()>& work) {
       RunParts(2, [&](unsigned k) {
         if (k == 1) work();
       });
     }},
    {"a worker", [](const std::function<void()>& work) { StartWorker(work).join(); }},
    {"the sort's team",
     [](const std::function<void()>& work) {
       sortorder::AsTeam(2, [&](const sortorder::Team& team) {
         if (team.t == 1) work();
       });
     }},
};

TEST(WorkersTest, EveryWorkerBlocksTheAsynchronousSignalsAndNoFaults) {
  // The main thread's mask is not what a worker gets.
  sigset_t none, before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  const long main = ThisThread();
  for (const Starter& s : kStarters) {
    SCOPED_TRACE(s.name);
    // The worker looks at itself: no other thread of the test is there to
    // tell apart.
    long worker = 0;
    std::string mask;
    s.run([&] {
      worker = ThisThread();
      sigset_t now;
      pthread_sigmask(SIG_BLOCK, nullptr, &now);
      for (int sig : kAsynchronous)
        if (!sigismember(&now, sig)) mask += std::string(" open:") + ::sigabbrev_np(sig);
      for (int sig : kFaults)
        if (sigismember(&now, sig)) mask += std::string(" blocked:") + ::sigabbrev_np(sig);
    });
    EXPECT_NE(worker, 0) << "never ran";
    EXPECT_NE(worker, main) << "ran on the main thread";
    EXPECT_EQ(mask, "");
  }
  {
    SCOPED_TRACE("the sort's line gatherers");
    // Two helpers with more chunks than their slots: they wait, alive, for
    // chunks to be taken while the masks are looked at.
    std::string text = DefaultHeader();
    for (int i = 0; i < 64; ++i) text += "line " + std::to_string(i) + "\r\n";
    const LineIndex lines = IndexLines(text, LineEnd::Cr, 1);
    std::vector<std::uint32_t> order(lines.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::size_t> firsts;
    for (std::size_t c = 0; c < order.size(); c += 4) firsts.push_back(c);
    LineGather gather(lines, order, firsts, LineEnd::Cr, 2);
    // Each helper as it runs, once it has started: both are there.
    std::vector<std::string> masks;
    for (int look = 0; look < 5000; ++look) {
      masks = OtherThreadsMasks();
      if (std::find(masks.begin(), masks.end(), "starting") == masks.end()) break;
      ::usleep(1000);
    }
    EXPECT_GE(masks.size(), 2u);
    for (const std::string& m : masks) EXPECT_EQ(m, "ok");
    for (std::size_t c = 0; c < gather.chunks(); ++c) EXPECT_EQ(gather.Take(c).lines, 4u);
  }
  // What the main thread had, back: a signal sent to the process while a
  // worker runs is the main thread's.
  for (const Starter& s : kStarters) {
    SCOPED_TRACE(s.name);
    static std::atomic<long> tookIt{0};
    tookIt = 0;
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) { tookIt = ThisThread(); };
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    std::atomic<bool> sent{false};
    // The worker sends it and then waits while the main thread, which
    // blocks nothing, is the only one that may take it.
    s.run([&] {
      ::kill(::getpid(), SIGUSR1);
      sent = true;
      for (int i = 0; i < 5000 && tookIt == 0; ++i) ::usleep(1000);
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(tookIt.load(), main) << "the signal went to another thread";
    ::sigaction(SIGUSR1, &old, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

class WorkersFilesTest : public ProgramTest {};

// The file is cut short from within the worker, at the moment before it
// reads the mapping (no timing): the pages past the new end read as zeros
// on the worker, the mapping says it was damaged, and the process lives on
// (it runs in a child, so that a SIGBUS fails the test instead of ending
// it).
TEST_F(WorkersFilesTest, AMappingCutShortUnderAWorkerReadsAsZeros) {
  for (const Starter& s : kStarters) {
    SCOPED_TRACE(s.name);
    WriteFile("m.dat", std::string(4 * 4096, 'm'));
    ChildResult r = InChild([&] {
      MappedFile map = MapFileOrFail(Fs(), Path("m.dat"));
      std::string seen;
      s.run([&] {
        // Where the other program cuts the file: after its first page.
        if (::truncate(Path("m.dat").c_str(), 4096) != 0) {
          seen = "no truncate";
          return;
        }
        for (std::size_t at = 0; at < map.bytes().size(); at += 4096)
          seen.push_back(map.bytes()[at + 4095] == 'm' ? 'm' : map.bytes()[at] == 0 ? '0' : '?');
      });
      return seen + (map.damaged() ? " damaged" : " whole");
    });
    EXPECT_TRUE(r.finished) << "the process did not live on";
    EXPECT_EQ(r.out, "m000 damaged");
  }
}

// The sort's reading of a large DataFile, its parts on workers: the file cut
// short right after it is mapped, before any page is read (the file layer's
// pause point for a mapping). The index reads zeros past the new end, the
// sort sees the file changed and leaves it as the other program left it,
// and the process lives on.
TEST_F(WorkersFilesTest, TheSortOfAFileCutShortUnderItsIndexLeavesTheFile) {
  std::string bytes = DefaultHeader();
  for (int i = 0; bytes.size() < (12u << 20); ++i)
    bytes += Rec({"key " + std::to_string((i * 7919LL) % 100000), "v"}) + "\r\n";
  WriteFile("big.dat", bytes);
  const std::string cut = bytes.substr(0, 1 << 20);
  ChildResult r = InChild(
      [&] {
        DataFile data(Fs());
        if (data.Open("big.dat") != 0) return std::string("not opened");
        Fs().faultHook = [&](FileOp op, const std::string& path) {
          if (op == FileOp::Map && path.find("big.dat") != std::string::npos)
            if (::truncate(Path("big.dat").c_str(), static_cast<off_t>(cut.size())) != 0) return EIO;
          return 0;
        };
        MappedRecords records = data.MapRecords();
        Fs().faultHook = nullptr;
        const LineIndex& lines = records.lines;
        const BigArray<std::uint32_t> order =
            SortOrderOf(static_cast<std::uint32_t>(lines.size()),
                        [&lines](std::uint32_t i) { return FieldOf(lines[i], 1); });
        const bool sorted = data.RewriteInOrder(data.layout(), records, {order.data(), order.size()},
                                                [](std::int64_t, std::int64_t) {});
        return std::string(records.map.damaged() ? "damaged" : "whole") + (sorted ? " sorted" : " left");
      },
      60);
  EXPECT_TRUE(r.finished) << "the process did not live on";
  EXPECT_EQ(r.out, "damaged left");
  EXPECT_EQ(ReadFile("big.dat"), cut);
  EXPECT_TRUE(LeftoverTemps().empty());
}

}  // namespace
}  // namespace orbdex::test
