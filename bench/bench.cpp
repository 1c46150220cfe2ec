// Orbdex on a DataFile of a million records, next to standard tools doing
// the same work on the same file. Prints one table; exits 1 when a target
// is missed.
//
//   orbdex_bench [records]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "shell/shell.h"
#include "support/headless.h"
#include "util/util.h"

namespace {

using namespace orbdex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string gDir, gFile;

void Generate(std::size_t records) {
  const char* first[] = {"Ada",   "Grace",    "Alan",    "Edsger", "Barbara", "Donald", "Ken",   "Dennis",
                         "Linus", "Margaret", "Frances", "John",   "Niklaus", "Tony",   "Leslie"};
  const char* last[] = {"Lovelace", "Hopper",   "Turing",  "Dijkstra", "Liskov",
                        "Knuth",    "Thompson", "Ritchie", "Torvalds", "Hamilton",
                        "Allen",    "Backus",   "Wirth",   "Hoare",    "Lamport"};
  const char* city[] = {"London", "New York", "Paris",  "Berlin", "Amsterdam",
                        "Zurich", "Oslo",     "Madrid", "Rome",   "Vienna"};
  std::mt19937 rng(1);
  std::ofstream out(gFile, std::ios::binary);
  const char sep = '\xFE';
  for (int k = 1; k <= 10; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "Field%2d:", k);
    out << 10 << sep << k + 3 << sep << 1 << sep << k + 3 << sep << name << "\r\n";
  }
  std::string line;
  char buf[128];
  for (std::size_t i = 0; i < records; ++i) {
    line.clear();
    line += first[rng() % 15];
    line += ' ';
    line += last[rng() % 15];
    line += sep;
    line += city[rng() % 10];
    std::snprintf(buf, sizeof buf, "%c%05u%c+44 20 %04u %04u%c%u Main Street%c%cnote %zu%c%c%c", sep,
                  static_cast<unsigned>(rng() % 100000), sep, static_cast<unsigned>(rng() % 10000),
                  static_cast<unsigned>(rng() % 10000), sep, static_cast<unsigned>(1 + rng() % 999), sep, sep,
                  i, sep, sep, sep);
    line += buf;
    out << line << "\r\n";
  }
}

struct Result {
  double seconds = 0;
  double peakMb = 0;
};

// One operation of the program, in a child process of its own so that its
// peak memory is its own. `op` returns the seconds of the part measured.
template <typename Op>
Result InChild(Op op) {
  std::fflush(stdout);
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid == 0) {
    double s = op();
    if (::write(pipefd[1], &s, sizeof s) != sizeof s) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  Result r;
  if (::read(pipefd[0], &r.seconds, sizeof r.seconds) != sizeof r.seconds) r.seconds = -1;
  ::close(pipefd[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  r.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return r;
}

Result Tool(const std::vector<std::string>& argv, bool cLocale) {
  std::fflush(stdout);
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (cLocale) ::setenv("LC_ALL", "C", 1);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Result r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return r;
}

// A program on the DataFile, started and then given keys one at a time.
struct Program {
  HeadlessFrontEnd frontEnd;
  Console console{frontEnd};
  FileSystem files{[] {
                     DriveMap d;
                     d.roots[2] = gDir + "/C";
                     return d;
                   }(),
                   gDir};
  App app{console, files};

  void Key(KeyCode code) { DispatchKey(app, code); }
};

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The best of a few runs, as timings on a shared machine vary.
template <typename F>
Result Best(int runs, F f) {
  Result best;
  for (int i = 0; i < runs; ++i) {
    Result r = f();
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (i == 0 || r.peakMb > best.peakMb) best.peakMb = r.peakMb;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  gDir = fs::temp_directory_path() / ("orbdex-bench-" + std::to_string(::getpid()));
  fs::create_directories(gDir + "/C/_DAT");
  gFile = gDir + "/big.dat";
  std::printf("Generating %zu records...\n", records);
  Generate(records);
  std::ofstream(gDir + "/C/_DAT/ORBDEX.ENV", std::ios::binary) << "Orbdex\r\nbig.dat\r\n\r\n";
  std::string pristine = gDir + "/pristine.dat";
  fs::copy_file(gFile, pristine);
  std::printf("DataFile: %.1f MB\n\n", static_cast<double>(fs::file_size(gFile)) / 1e6);
  // Warm the page cache, as for the tools.
  Tool({"cat", gFile}, false);

  const int runs = 5;
  Result load = Best(runs, [] {
    return InChild([] {
      Program p;
      auto t0 = Clock::now();
      StartProgram(p.app);
      return Seconds(t0);
    });
  });
  Result end = Best(runs, [] {
    return InChild([] {
      Program p;
      StartProgram(p.app);
      auto t0 = Clock::now();
      p.Key(key::kEnd);
      return Seconds(t0);
    });
  });
  Result left = Best(runs, [] {
    return InChild([] {
      Program p;
      StartProgram(p.app);
      p.Key(key::kEnd);
      auto t0 = Clock::now();
      p.Key(key::kLeft);
      return Seconds(t0);
    });
  });
  Result find = Best(runs, [] {
    return InChild([] {
      Program p;
      StartProgram(p.app);
      p.Key(key::kF6);
      p.frontEnd.Push(Keys().Text("zzzqqq").Enter());
      auto t0 = Clock::now();
      p.Key(key::kF4);
      return Seconds(t0);
    });
  });
  Result sort = Best(runs, [&] {
    fs::copy_file(pristine, gFile, fs::copy_options::overwrite_existing);
    return InChild([] {
      Program p;
      StartProgram(p.app);
      p.Key(key::kF6);
      p.Key(key::kF6);
      p.Key(key::kDown);  // by field 2, the city: many equal keys
      auto t0 = Clock::now();
      p.Key(key::kEnter);
      return Seconds(t0);
    });
  });
  fs::copy_file(pristine, gFile, fs::copy_options::overwrite_existing);

  Result wc = Best(runs, [] { return Tool({"wc", "-l", gFile}, false); });
  Result grep = Best(runs, [] { return Tool({"grep", "-c", "-i", "-F", "zzzqqq", gFile}, false); });
  // sort writes its result to a file too, as the program must.
  Result gsort = Best(runs, [] {
    return Tool({"sort", "-s", "-t", "\xFE", "-k2,2", "-o", gDir + "/sorted", gFile}, true);
  });

  struct Row {
    const char* what;
    Result ours;
    const char* tool;
    Result theirs;
    double limit;
  } rows[] = {
      {"start-up (load)", load, "wc -l", wc, 2.0},
      {"End from record 1", end, "wc -l", wc, 2.0},
      {"Left from the last", left, "wc -l", wc, 2.0},
      {"Find, absent text", find, "grep -c -i -F", grep, 2.0},
      {"Sort by field 2", sort, "LC_ALL=C sort -s -t\\xFE -k2,2 -o", gsort, 1.0},
  };
  std::printf("%-20s %10s %9s   %-30s %10s %9s %7s %7s\n", "orbdex", "seconds", "peak MB", "standard tool",
              "seconds", "peak MB", "ratio", "target");
  bool ok = true;
  for (const auto& r : rows) {
    double ratio = r.ours.seconds / r.theirs.seconds;
    bool met = ratio <= r.limit;
    ok = ok && met;
    std::printf("%-20s %10.4f %9.1f   %-30s %10.4f %9.1f %6.2fx %5.1fx%s\n", r.what, r.ours.seconds,
                r.ours.peakMb, r.tool, r.theirs.seconds, r.theirs.peakMb, ratio, r.limit,
                met ? "" : "  MISSED");
  }
  fs::remove_all(gDir);
  return ok ? 0 : 1;
}
