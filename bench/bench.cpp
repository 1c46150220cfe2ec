// Orbdex next to standard tools doing the same work on the same DataFile.
//
//   orbdex_bench [--records N] [--rounds R] [--only TEXT] [--dir DIR] [--keep] [--verbose]
//
// N records (default 1000000, or $BENCH_RECORDS), R rounds (default 7). Each
// round runs every action of ours and its peer once, one after the other
// (the order alternating from round to round), with the files in the page
// cache. Ours is timed inside a running program from the key to the
// finished action; a peer as a whole process; the tools of ours as whole
// processes too. Every result is checked. Prints one table of medians with
// their spread, the peak memory figures and the goals missed; exits 1 when
// a child fails, crashes or gets a wrong result (a missed goal is said, not
// a failure).

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "screen/record_view.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "store/record_format.h"
#include "support/headless.h"

namespace {

using namespace orbdex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- The DataFiles

// Field 1 of the generated records: the sort's key.
enum class KeyShape {
  Few,     // a first and a last name: 225 values
  Many,    // about ten records a value
  Unique,  // every record its own, in no order
};

// Ten LayoutHeader lines, then `records` records of ten values. Record i
// (from 0) holds "note i" in field 7, which tells the record shown.
void Generate(const std::string& path, std::size_t records, KeyShape keys) {
  static const char* const first[] = {"Ada",     "Grace", "Alan",    "Edsger", "Barbara",
                                      "Donald",  "Ken",   "Dennis",  "Linus",  "Margaret",
                                      "Frances", "John",  "Niklaus", "Tony",   "Leslie"};
  static const char* const last[] = {"Lovelace", "Hopper",   "Turing",  "Dijkstra", "Liskov",
                                     "Knuth",    "Thompson", "Ritchie", "Torvalds", "Hamilton",
                                     "Allen",    "Backus",   "Wirth",   "Hoare",    "Lamport"};
  static const char* const city[] = {"London", "New York", "Paris",  "Berlin", "Amsterdam",
                                     "Zurich", "Oslo",     "Madrid", "Rome",   "Vienna"};
  std::mt19937 rng(1);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const char sep = '\xFE';
  for (int k = 1; k <= 10; ++k)
    std::fprintf(out, "10%c%d%c1%c%d%cField%2d:\r\n", sep, k + 3, sep, sep, k + 3, sep, k);
  const std::uint32_t distinct = static_cast<std::uint32_t>(std::max<std::size_t>(1, records / 10));
  char key[64];
  for (std::size_t i = 0; i < records; ++i) {
    switch (keys) {
      case KeyShape::Few: std::snprintf(key, sizeof key, "%s %s", first[rng() % 15], last[rng() % 15]); break;
      case KeyShape::Many:
        std::snprintf(key, sizeof key, "Client %u", static_cast<unsigned>(rng() % distinct));
        break;
      case KeyShape::Unique:
        // An odd multiplier is a bijection of 32-bit numbers.
        std::snprintf(key, sizeof key, "Ref %010u", static_cast<unsigned>(i * 2654435761u));
        break;
    }
    std::fprintf(out, "%s%c%s%c%05u%c+44 20 %04u %04u%c%u Main Street%c%cnote %zu%c%c%c\r\n", key, sep,
                 city[rng() % 10], sep, static_cast<unsigned>(rng() % 100000), sep,
                 static_cast<unsigned>(rng() % 10000), static_cast<unsigned>(rng() % 10000), sep,
                 static_cast<unsigned>(1 + rng() % 999), sep, sep, i, sep, sep, sep);
  }
  if (std::fclose(out) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// A DataFile for Find's worst case: every record holds kUncounted where it
// does not count, the even ones past the 40th byte of field 5, the odd ones
// after the tenth value, but the last, which holds it in field 2. Record i
// (from 0) holds "note i" in field 7.
const char* const kUncounted = "QQXZQ";
void GenerateUncounted(const std::string& path, std::size_t records) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const char sep = '\xFE';
  for (int k = 1; k <= 10; ++k)
    std::fprintf(out, "10%c%d%c1%c%d%cField%2d:\r\n", sep, k + 3, sep, sep, k + 3, sep, k);
  for (std::size_t i = 0; i < records; ++i) {
    const bool last = i + 1 == records;
    std::fprintf(out, "Ref %010zu%c%s%c%05zu%c+44 20 %04zu%c%s%c%cnote %zu%c%c%c%s\r\n", i, sep,
                 last ? kUncounted : "London", sep, i % 100000, sep, i % 10000, sep,
                 i % 2 == 0 ? "1 Main Street, the long way round the park QQXZQ" : "1 Main Street", sep, sep,
                 i, sep, sep, sep, i % 2 == 1 ? "\xFEQQXZQ" : "");
  }
  if (std::fclose(out) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// A file read whole through a mapping, for the checks.
struct Mapped {
  explicit Mapped(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
      size = static_cast<std::size_t>(st.st_size);
      void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      data = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
    }
    if (fd >= 0) ::close(fd);
  }
  ~Mapped() {
    if (data) ::munmap(const_cast<char*>(data), size);
  }
  std::string_view bytes() const { return data ? std::string_view(data, size) : std::string_view(); }
  const char* data = nullptr;
  std::size_t size = 0;
};

bool SameBytes(const std::string& a, const std::string& b) {
  Mapped x(a), y(b);
  return x.size == y.size && x.bytes() == y.bytes();
}

// Whether the file holds `records` records in the order of field 1, and as
// many bytes as `original`.
bool SortedByField1(const std::string& path, std::size_t records, const std::string& original) {
  Mapped m(path);
  if (m.size != fs::file_size(original)) return false;
  std::size_t n = 0;
  std::string_view prev;
  bool ordered = true;
  ForEachLine(TextPart(m.bytes()), LineEnd::Cr, [&](std::string_view line) {
    if (n++ < static_cast<std::size_t>(kLayoutLines)) return true;
    std::string_view key = FieldOf(line, 1);
    if (key < prev) ordered = false;  // string_view compares bytes as unsigned
    prev = key;
    return ordered;
  });
  return ordered && n == records + kLayoutLines;
}

void CopyAndSync(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Reads a file so that it stands in the page cache.
void Warm(const std::string& path) {
  Mapped m(path);
  volatile char sink = 0;
  for (std::size_t i = 0; i < m.size; i += 4096) sink = sink + m.data[i];
}

// ---- Children

struct Sample {
  double seconds = 0;
  double peakMb = 0;
  int threads = 0;  // the most seen at once
};

// The outcome of one run: a sample, or why there is none.
struct Run {
  std::optional<Sample> sample;
  std::string failure;
};

// Counts a process's threads now and then while it runs.
class ThreadWatch {
 public:
  explicit ThreadWatch(pid_t pid, bool on) {
    if (on) watcher_ = std::thread([this, pid] { Watch(pid); });
  }
  ~ThreadWatch() { Stop(); }
  int Stop() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    return most_;
  }

 private:
  void Watch(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    while (!stop_) {
      if (DIR* d = ::opendir(dir.c_str())) {
        int n = 0;
        while (dirent* e = ::readdir(d))
          if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        most_ = std::max(most_, n);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  std::atomic<bool> stop_{false};
  int most_ = 0;
  std::thread watcher_;
};

std::string StatusText(int status) {
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// An action of the program in a child process of its own, so that its peak
// memory is its own: `op` returns the seconds measured, or a negative
// number when the action did not do what it should.
Run Ours(const std::function<double()>& op, bool watchThreads = false) {
  std::fflush(stdout);
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {std::nullopt, "no pipe"};
  pid_t pid = ::fork();
  if (pid < 0) return {std::nullopt, "no fork"};
  if (pid == 0) {
    ::close(pipefd[0]);
    double s = -1;
    try {
      s = op();
    } catch (const ProgramExit& e) {
      std::fprintf(stderr, "the program ended with code %d\n", e.code);
      ::_exit(4);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(4);
    }
    if (::write(pipefd[1], &s, sizeof s) != sizeof s) ::_exit(3);
    ::_exit(s < 0 ? 5 : 0);
  }
  ::close(pipefd[1]);
  ThreadWatch watch(pid, watchThreads);
  double s = -1;
  bool got = ::read(pipefd[0], &s, sizeof s) == sizeof s;
  ::close(pipefd[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  int threads = watch.Stop();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got || s < 0)
    return {std::nullopt,
            !WIFEXITED(status) || WEXITSTATUS(status) != 5 ? StatusText(status) : "wrong result"};
  return {Sample{s, static_cast<double>(ru.ru_maxrss) / 1024.0, threads}, {}};
}

// A whole process, timed from its start to its end; standard output to
// `out` (default: /dev/null). `expect`: the exit status it must give.
Run Process(const std::vector<std::string>& argv, int expect = 0, const std::string& out = "/dev/null",
            bool watchThreads = false) {
  std::fflush(stdout);
  // Its standard error, shown when it fails.
  std::FILE* err = std::tmpfile();
  if (!err) return {std::nullopt, "no temporary file"};
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return {std::nullopt, "no fork"};
  if (pid == 0) {
    ::setenv("LC_ALL", "C", 1);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(::fileno(err), STDERR_FILENO) < 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ThreadWatch watch(pid, watchThreads);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  double seconds = Since(t0);
  int threads = watch.Stop();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expect) {
    std::string said(4096, '\0');
    std::rewind(err);
    said.resize(std::fread(said.data(), 1, said.size(), err));
    std::fclose(err);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return {std::nullopt, fs::path(argv[0]).filename().string() + ": " + StatusText(status) +
                              (said.empty() ? "" : " (" + said + ")")};
  }
  std::fclose(err);
  return {Sample{seconds, static_cast<double>(ru.ru_maxrss) / 1024.0, threads}, {}};
}

// The limit of every whole-file command: the file read once from the page
// cache, a read() of 128 KiB at a time.
double ReadOnce(const std::string& path) {
  auto t0 = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> block(128 << 10);
  ssize_t n;
  long long total = 0;
  while ((n = ::read(fd, block.data(), block.size())) > 0) total += n;
  ::close(fd);
  double s = Since(t0);
  return n == 0 && total == static_cast<long long>(fs::file_size(path)) ? s : -1;
}

// ---- The program, given keys

struct Program {
  explicit Program(const std::string& folder)
      : files(
            [&] {
              DriveMap d;
              d.roots[2] = folder + "/C";
              return d;
            }(),
            folder) {
    frontEnd.keepSnapshots = false;
    // The time of the last key the program took: what the measured action
    // answers.
    frontEnd.onKey = [this] { keyTime = Clock::now(); };
  }
  void Key(KeyCode code) {
    keyTime = Clock::now();
    DispatchKey(app, code);
  }
  // Keys for the program to take when it asks for them.
  void Queue(const Keys& keys) { frontEnd.Push(keys); }
  double SinceKey() const { return Since(keyTime); }

  AppState& state() { return app.state; }
  // Whether record `n` (from 1) of `count` is shown, and it is record
  // `generated` (from 0) of the generated file.
  bool Shows(std::int64_t n, std::int64_t count, std::int64_t generated) {
    return state().currentRecord == n && state().recordCount == count &&
           state().fields[7].str() == "note " + std::to_string(generated);
  }

  HeadlessFrontEnd frontEnd;
  Console console{frontEnd};
  FileSystem files;
  App app{console, files, ProgramModes()};
  Clock::time_point keyTime = Clock::now();
};

// A folder holding one DataFile, big.dat, named in its EnvironmentFile so
// that the program opens it at start-up.
struct Place {
  std::string folder, file, pristine;
  std::size_t records = 0;
};

Place MakePlace(const std::string& root, const std::string& name, std::size_t records, KeyShape keys,
                bool uncounted = false) {
  Place p;
  p.folder = root + "/" + name;
  p.file = p.folder + "/big.dat";
  p.pristine = p.folder + "/pristine.dat";
  p.records = records;
  fs::create_directories(p.folder + "/C/_DAT");
  std::ofstream(p.folder + "/C/_DAT/ORBDEX.ENV", std::ios::binary) << "Orbdex\r\nbig.dat\r\n\r\n";
  // Kept from an earlier run (--keep), a file of the same records is taken
  // again: the records depend on their number alone.
  const std::string made = p.folder + "/records";
  std::string recordsText;
  if (std::ifstream in(made); in) std::getline(in, recordsText);
  if (recordsText != std::to_string(records) || !fs::exists(p.pristine)) {
    if (uncounted)
      GenerateUncounted(p.pristine, records);
    else
      Generate(p.pristine, records, keys);
    std::ofstream(made) << records << "\n";
  }
  CopyAndSync(p.pristine, p.file);
  return p;
}

// ---- The table

struct Series {
  std::vector<Sample> samples;
  double Median() const { return Quantile(0.5); }
  double Min() const { return Quantile(0); }
  double Max() const { return Quantile(1); }
  double PeakMb() const {
    double m = 0;
    for (const auto& s : samples) m = std::max(m, s.peakMb);
    return m;
  }
  int Threads() const {
    int m = 0;
    for (const auto& s : samples) m = std::max(m, s.threads);
    return m;
  }
  double Quantile(double q) const {
    std::vector<double> t;
    for (const auto& s : samples) t.push_back(s.seconds);
    std::sort(t.begin(), t.end());
    if (t.empty()) return 0;
    double at = q * static_cast<double>(t.size() - 1);
    std::size_t lo = static_cast<std::size_t>(at);
    std::size_t hi = std::min(lo + 1, t.size() - 1);
    return t[lo] + (t[hi] - t[lo]) * (at - static_cast<double>(lo));
  }
};

struct Row {
  Row(std::string a, std::string p, double g) : action(std::move(a)), peerName(std::move(p)), goal(g) {}
  std::string action, peerName;
  double goal;
  Series ours, peer;
  std::string failure;
};

std::string Ms(const Series& s) {
  char b[64];
  // Below a millisecond, to the microsecond.
  const char* format = s.Max() < 1e-3 ? "%8.3f [%.3f-%.3f]" : "%8.1f [%.1f-%.1f]";
  std::snprintf(b, sizeof b, format, s.Median() * 1e3, s.Min() * 1e3, s.Max() * 1e3);
  return b;
}

struct Options {
  std::size_t records = 1000000;
  int rounds = 7;
  std::string only, dir;
  bool keep = false;
  bool verbose = false;
};

void Usage() {
  std::fprintf(
      stderr,
      "Usage: orbdex_bench [--records N] [--rounds R] [--only TEXT] [--dir DIR] [--keep] [--verbose]\n"
      "  --records N  records in the DataFile (default 1000000, or $BENCH_RECORDS)\n"
      "  --rounds R   rounds of each action and its peer (default 7, or $BENCH_ROUNDS;\n"
      "               at least 5)\n"
      "  --only TEXT  only the actions whose name holds TEXT\n"
      "  --dir DIR    where the files go (default: the temporary folder)\n"
      "  --keep       leave the files there (in DIR/orbdex-bench), and take them\n"
      "               again on the next run with --keep\n"
      "  --verbose    every time measured, as it comes\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  if (const char* env = std::getenv("BENCH_RECORDS"); env && *env)
    o.records = std::strtoull(env, nullptr, 10);
  if (const char* env = std::getenv("BENCH_ROUNDS"); env && *env) o.rounds = std::atoi(env);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--records" && (v = value()))
      o.records = std::strtoull(v, nullptr, 10);
    else if (a == "--rounds" && (v = value()))
      o.rounds = std::atoi(v);
    else if (a == "--only" && (v = value()))
      o.only = v;
    else if (a == "--dir" && (v = value()))
      o.dir = v;
    else if (a == "--keep")
      o.keep = true;
    else if (a == "--verbose")
      o.verbose = true;
    else
      return std::nullopt;
  }
  if (o.records < 4 || o.rounds < 5) return std::nullopt;
  return o;
}

std::string ToolPath(const char* name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    Usage();
    return 2;
  }
  const Options opt = *parsed;
  const std::size_t N = opt.records;
  const std::string root = (opt.dir.empty() ? fs::temp_directory_path().string() : opt.dir) +
                           "/orbdex-bench" + (opt.keep ? std::string() : "-" + std::to_string(::getpid()));
  const std::string exportTool = ToolPath("orbdex-export"), importTool = ToolPath("orbdex-import"),
                    checkTool = ToolPath("orbdex-check");
  for (const auto& tool : {exportTool, importTool, checkTool})
    if (!fs::exists(tool)) {
      std::fprintf(stderr, "orbdex_bench: %s is not built\n", tool.c_str());
      return 2;
    }
  auto wanted = [&](const std::string& action) {
    return opt.only.empty() || action.find(opt.only) != std::string::npos;
  };

  std::printf("Generating the DataFiles of %zu records (and one of %zu) in %s...\n", N, N / 4, root.c_str());
  std::fflush(stdout);
  Place few = MakePlace(root, "few", N, KeyShape::Few);
  Place quarter = MakePlace(root, "quarter", N / 4, KeyShape::Few);
  std::vector<std::pair<std::string, Place>> sorts;
  const std::string sortRow = "Sort by field 1, ";
  if (wanted(sortRow + "few distinct keys")) sorts.emplace_back("few distinct keys", few);
  // The file of many distinct keys serves the row next to a copy too.
  if (wanted(sortRow + "many distinct keys") || wanted(sortRow + "many distinct keys, next to a copy"))
    sorts.emplace_back("many distinct keys", MakePlace(root, "many", N, KeyShape::Many));
  if (wanted(sortRow + "unique keys"))
    sorts.emplace_back("unique keys", MakePlace(root, "unique", N, KeyShape::Unique));
  const double fileMb = static_cast<double>(fs::file_size(few.file)) / 1e6;
  const std::string csv = root + "/records.csv", quarterCsv = root + "/quarter.csv";
  const std::string scratch = root + "/scratch";
  std::vector<Row> rows;
  bool failed = false;
  auto fail = [&](Row& row, const std::string& why) {
    if (row.failure.empty()) row.failure = why;
    failed = true;
  };
  auto keep = [&](Row& row, Series& into, Run run) {
    if (run.sample)
      into.samples.push_back(*run.sample);
    else
      fail(row, run.failure);
  };
  // Rounds of ours and the peer, the order alternating: `before` runs
  // ahead of each, untimed.
  auto rounds = [&](
                    Row& row, const std::function<Run()>& ours, const std::function<Run()>& peer,
                    const std::function<void()>& before = [] {}) {
    if (!wanted(row.action)) return;
    std::printf("  %s\n", row.action.c_str());
    std::fflush(stdout);
    for (int r = 0; r < opt.rounds && row.failure.empty(); ++r) {
      for (int side = 0; side < 2; ++side) {
        before();
        bool oursNow = (side == 0) == (r % 2 == 0);
        Series& into = oursNow ? row.ours : row.peer;
        keep(row, into, oursNow ? ours() : peer());
        if (opt.verbose && !into.samples.empty())
          std::printf("    %s %.1f ms\n", oursNow ? "ours" : "peer", into.samples.back().seconds * 1e3);
      }
    }
    rows.push_back(row);
  };

  Warm(few.file);
  Warm(quarter.file);
  std::printf("Running %d rounds:\n", opt.rounds);
  const std::int64_t n = static_cast<std::int64_t>(N);
  const std::vector<std::string> wc = {"wc", "-l", few.file};

  // Start-up: the program started, the DataFile counted, record 1 shown.
  Series browseQuarter, findQuarter;
  {
    Row row("start-up", "wc -l", 1.2);
    rounds(
        row,
        [&] {
          return Ours([&] {
            auto t0 = Clock::now();
            Program p(few.folder);
            StartProgram(p.app);
            double s = Since(t0);
            return p.Shows(1, n, 0) ? s : -1;
          });
        },
        [&] { return Process(wc); });
  }
  auto endOf = [](const Place& place) {
    return [&place] {
      Program p(place.folder);
      StartProgram(p.app);
      p.Key(key::kEnd);
      double s = p.SinceKey();
      auto count = static_cast<std::int64_t>(place.records);
      return p.Shows(count, count, count - 1) ? s : -1;
    };
  };
  {
    Row row("End", "wc -l", 1.1);
    rounds(
        row, [&] { return Ours(endOf(few)); }, [&] { return Process(wc); });
    if (wanted(row.action))
      for (int i = 0; i < 3; ++i) keep(rows.back(), browseQuarter, Ours(endOf(quarter)));
  }
  {
    Row row("Left from the end", "wc -l", 1.1);
    rounds(
        row,
        [&] {
          return Ours([&] {
            Program p(few.folder);
            StartProgram(p.app);
            p.Key(key::kEnd);
            p.Key(key::kLeft);
            double s = p.SinceKey();
            return p.Shows(n - 1, n, n - 2) ? s : -1;
          });
        },
        [&] { return Process(wc); });
  }
  // The whole-file commands next to one read of the file.
  const std::string oneRead = "one read (read() of 128 KiB)";
  {
    Row row("start-up, next to one read", oneRead, 1.1);
    rounds(
        row,
        [&] {
          return Ours([&] {
            auto t0 = Clock::now();
            Program p(few.folder);
            StartProgram(p.app);
            double s = Since(t0);
            return p.Shows(1, n, 0) ? s : -1;
          });
        },
        [&] { return Ours([&] { return ReadOnce(few.file); }); });
  }
  // Moves between records, each next to the same move on a file of three
  // records: a move reads about one record, whatever the file's size.
  Place tiny = MakePlace(root, "tiny", 3, KeyShape::Few);
  std::size_t tableBytes = 0;
  struct Move {
    const char* name;
    std::int64_t (*from)(std::int64_t count);  // the record it starts on (0: as started)
    KeyCode key;
    std::int64_t (*to)(std::int64_t count);
  };
  const Move moves[] = {
      {"Right from N-1", [](std::int64_t c) { return c - 1; }, key::kRight, [](std::int64_t c) { return c; }},
      {"Left from N", [](std::int64_t c) { return c; }, key::kLeft, [](std::int64_t c) { return c - 1; }},
      {"End after start-up", [](std::int64_t) { return std::int64_t{0}; }, key::kEnd,
       [](std::int64_t c) { return c; }},
      {"Home from N", [](std::int64_t c) { return c; }, key::kHome,
       [](std::int64_t) { return std::int64_t{1}; }},
      {"Right in the middle", [](std::int64_t c) { return c / 2 + 1; }, key::kRight,
       [](std::int64_t c) { return c / 2 + 2; }},
      {"Left in the middle", [](std::int64_t c) { return c / 2 + 1; }, key::kLeft,
       [](std::int64_t c) { return c / 2; }},
  };
  for (const Move& m : moves) {
    auto move = [&m](const Place& place) {
      return [&m, &place] {
        Program p(place.folder);
        StartProgram(p.app);
        auto count = static_cast<std::int64_t>(place.records);
        // The record it starts on, reached as a key would reach it.
        if (std::int64_t from = m.from(count); from > 0) {
          p.state().currentRecord = from;
          GotoRecord(p.app);
        }
        p.Key(m.key);
        double s = p.SinceKey();
        std::int64_t to = m.to(count);
        return p.Shows(to, count, to - 1) ? s : -1;
      };
    };
    Row row(m.name, "the same move, 3 records", 2.5);
    rounds(
        row, [&] { return Ours(move(few)); }, [&] { return Ours(move(tiny)); });
  }
  if (std::any_of(std::begin(moves), std::end(moves), [&](const Move& m) { return wanted(m.name); })) {
    // The table the moves take their places from, as the program holds it.
    Program p(few.folder);
    StartProgram(p.app);
    tableBytes = p.app.data.positionTableBytes();
  }

  // Find: Util (F6), Find (F4), the text and Enter, timed from the Enter.
  // `found`: the record it stops on (0: none, record 1 shown).
  auto findTextIn = [](const Place& place, const char* text, std::int64_t found) {
    return [&place, text, found] {
      Program p(place.folder);
      StartProgram(p.app);
      p.Key(key::kF6);
      p.Queue(Keys().Text(text).Enter());
      p.Key(key::kF4);
      double s = p.SinceKey();
      auto count = static_cast<std::int64_t>(place.records);
      const std::int64_t shown = found ? found : 1;
      return p.Shows(shown, count, shown - 1) && p.frontEnd.keysLeft() == 0 ? s : -1;
    };
  };
  auto findIn = [&findTextIn](const Place& place) { return findTextIn(place, "zzzqqq", 0); };
  {
    Row row("Find (absent text)", "LC_ALL=C grep -c -i -F", 0.8);
    rounds(
        row, [&] { return Ours(findIn(few)); },
        [&] {
          return Process({"grep", "-c", "-i", "-F", "zzzqqq", few.file}, 1);
        });
    if (wanted(row.action))
      for (int i = 0; i < 3; ++i) keep(rows.back(), findQuarter, Ours(findIn(quarter)));
  }
  {
    Row row("Find (absent text), next to one read", oneRead, 1.3);
    rounds(
        row, [&] { return Ours(findIn(few)); }, [&] { return Ours([&] { return ReadOnce(few.file); }); });
  }
  // Find's worst case: every record holds the text where it does not
  // count (past a value's 40th byte, after the tenth value), the last in a
  // value; next to Find of an absent text in the same file. Each line is
  // passed once.
  {
    Row row("Find (the text only where it does not count)", "Find (absent text), the same file", 1.5);
    if (wanted(row.action)) {
      const Place uncounted = MakePlace(root, "uncounted", N, KeyShape::Few, true);
      Warm(uncounted.file);
      rounds(
          row, [&] { return Ours(findTextIn(uncounted, kUncounted, n)); },
          [&] { return Ours(findTextIn(uncounted, "zzzqqq", 0)); });
    }
  }
  // The sort by field 1: Util (F6), Sort (F6), field 1, Enter; timed from the
  // Enter to record 1 of the sorted file shown, its flush to disk included.
  // Util (F6), Sort (F6), field 1, Enter: timed from the Enter to record 1
  // of the sorted file shown.
  auto sortIn = [n](const Place& place) {
    return [&place, n] {
      Program p(place.folder);
      StartProgram(p.app);
      p.Key(key::kF6);
      p.Key(key::kF6);
      p.Key(key::kEnter);
      double s = p.SinceKey();
      return p.state().recordCount == n && p.state().currentRecord == 1 ? s : -1;
    };
  };
  std::vector<std::pair<std::string, double>> sortBytes;
  for (auto& [what, place] : sorts) {
    Row row(sortRow + what, "LC_ALL=C sort -s -t$'\\xfe' -k1,1 -o", 1.0);
    const Place& pl = place;
    bool wrong = false;
    rounds(
        row,
        [&] {
          Run run = Ours(sortIn(pl), true);
          if (run.sample && !SortedByField1(pl.file, N, pl.pristine)) wrong = true;
          return run;
        },
        [&] {
          Run run =
              Process({"sort", "-s", "-t", "\xFE", "-k1,1", "-o", scratch, pl.file}, 0, "/dev/null", true);
          if (run.sample && !SortedByField1(scratch, N, pl.pristine)) wrong = true;
          return run;
        },
        [&] { CopyAndSync(pl.pristine, pl.file); });
    if (wanted(row.action)) {
      if (wrong) fail(rows.back(), "a sort wrote its records out of order");
      // What the sort holds besides the mapped file, over what Browse holds.
      double base = 0;
      Run browse = Ours(endOf(pl));
      if (browse.sample)
        base = browse.sample->peakMb;
      else
        fail(rows.back(), browse.failure);
      sortBytes.emplace_back(what, (rows.back().ours.PeakMb() - base) * 1024 * 1024 / static_cast<double>(N) -
                                       static_cast<double>(fs::file_size(pl.file)) / static_cast<double>(N));
    }
  }
  CopyAndSync(few.pristine, few.file);
  // The sort next to copying the file and flushing the copy to disk.
  for (auto& [what, place] : sorts) {
    if (what != "many distinct keys") continue;
    Row row(sortRow + what + ", next to a copy", "cp + sync", 2.0);
    const Place& pl = place;
    rounds(
        row, [&] { return Ours(sortIn(pl), true); },
        [&] {
          return Process({"sh", "-c", "cp \"$1\" \"$2\" && sync \"$2\"", "sh", pl.file, scratch});
        },
        [&] { CopyAndSync(pl.pristine, pl.file); });
    CopyAndSync(pl.pristine, pl.file);
  }
  // Saves on the last record: a delete (End, F7, Enter) and an edit save
  // (End, F9, a letter, F2), each timed from its last key to the record
  // shown, next to copying the file, flushing the copy and renaming it.
  const std::string copyFlushRename = "cp \"$1\" \"$1.tmp\" && sync \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
  {
    Row row("delete on the last record", "cp + sync FILE + mv", 1.0);
    rounds(
        row,
        [&] {
          return Ours([&] {
            Program p(few.folder);
            StartProgram(p.app);
            p.Key(key::kEnd);
            p.Queue(Keys().Enter());
            p.Key(key::kF7);
            double s = p.SinceKey();
            return p.Shows(n - 1, n - 1, n - 2) && p.frontEnd.keysLeft() == 0 ? s : -1;
          });
        },
        [&] {
          return Process({"sh", "-c", copyFlushRename, "sh", few.file});
        },
        [&] { CopyAndSync(few.pristine, few.file); });
  }
  {
    Row row("edit save on the last record", "cp + sync FILE + mv", 1.0);
    rounds(
        row,
        [&] {
          return Ours([&] {
            Program p(few.folder);
            StartProgram(p.app);
            p.Key(key::kEnd);
            p.Key(key::kF9);
            p.Key('x');
            p.Key(key::kF2);
            double s = p.SinceKey();
            return p.state().recordCount == n && p.state().currentRecord == n &&
                           p.state().fields[1].str()[0] == 'x'
                       ? s
                       : -1;
          });
        },
        [&] {
          return Process({"sh", "-c", copyFlushRename, "sh", few.file});
        },
        [&] { CopyAndSync(few.pristine, few.file); });
    CopyAndSync(few.pristine, few.file);
  }
  // Delete on record 1: F7, Enter; timed from the Enter to record 1 of the
  // new file shown.
  {
    Row row("delete on record 1", "cp + sync FILE + mv", 1.15);
    const std::string copyAndRename = "cp \"$1\" \"$1.tmp\" && sync \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
    rounds(
        row,
        [&] {
          return Ours([&] {
            Program p(few.folder);
            StartProgram(p.app);
            p.Queue(Keys().Enter());
            p.Key(key::kF7);
            double s = p.SinceKey();
            return p.Shows(1, n - 1, 1) && p.frontEnd.keysLeft() == 0 ? s : -1;
          });
        },
        [&] {
          return Process({"sh", "-c", copyAndRename, "sh", few.file});
        },
        [&] { CopyAndSync(few.pristine, few.file); });
    CopyAndSync(few.pristine, few.file);
  }
  // orbdex-export, TSV to standard output; the same bytes as the peer's.
  {
    Row row("orbdex-export TSV", "tail -n +11 | tr -d '\\r' | tr '\\376' '\\t'", 1.0);
    const std::string pipeline = "tail -n +11 \"$1\" | tr -d '\\r' | tr '\\376' '\\t'";
    if (wanted(row.action)) {
      Run a = Process({exportTool, few.file}, 0, scratch + ".ours");
      Run b = Process({"sh", "-c", pipeline, "sh", few.file}, 0, scratch + ".peer");
      if (!a.sample || !b.sample || !SameBytes(scratch + ".ours", scratch + ".peer"))
        fail(row, !a.sample ? a.failure : !b.sample ? b.failure : "the TSV differs from the peer's");
      fs::remove(scratch + ".ours");
      fs::remove(scratch + ".peer");
    }
    rounds(
        row,
        [&] {
          return Process({exportTool, few.file});
        },
        [&] {
          return Process({"sh", "-c", pipeline, "sh", few.file});
        });
  }
  // The records of a DataFile: its bytes after the LayoutHeader.
  auto recordsOf = [](std::string_view bytes) {
    std::size_t at = 0;
    for (int i = 0; i < kLayoutLines && at != std::string_view::npos; ++i) at = bytes.find("\r\n", at) + 2;
    return bytes.substr(std::min(at, bytes.size()));
  };
  // Whether `file`, imported, gives the records of the DataFile.
  auto importsBack = [&](const std::string& file) -> std::string {
    Run back = Process({importTool, "--force", "-o", scratch, file});
    if (!back.sample) return back.failure;
    Mapped a(scratch), b(few.file);
    return recordsOf(a.bytes()) == recordsOf(b.bytes()) ? ""
                                                        : "imported, its records differ from the DataFile's";
  };
  // CSV and JSON export to standard output, each next to the TSV export of
  // the same records; what each writes gives the same records back.
  for (const char* format : {"csv", "json"}) {
    const std::string name = std::string(format) == "csv" ? "CSV" : "JSON";
    Row row("orbdex-export " + name + ", next to TSV", "orbdex-export (TSV)", 2.0);
    if (wanted(row.action)) {
      const std::string made = scratch + "." + format;
      Run a = Process({exportTool, "--format", format, few.file}, 0, made);
      std::string why = a.sample ? importsBack(made) : a.failure;
      if (!why.empty()) fail(row, why);
      fs::remove(made);
    }
    rounds(
        row,
        [&] {
          return Process({exportTool, "--format", format, few.file});
        },
        [&] {
          return Process({exportTool, few.file});
        });
  }
  // orbdex-check of a clean DataFile, next to counting its lines; the goal
  // is the AVX2 scan's (ORBDEX_CPU=portable takes several times as long).
  {
    Row row("orbdex-check", "wc -l", 2.0);
    rounds(
        row,
        [&] {
          return Process({checkTool, few.file});
        },
        [&] { return Process(wc); });
  }
  // orbdex-import of the vCard that orbdex-export writes, next to the export
  // writing it; both write a file of their own, flushed to disk.
  {
    Row row("orbdex-import vCard", "orbdex-export --format vcard -o", 1.0);
    const std::string vcard = root + "/records.vcf";
    if (wanted(row.action)) {
      Run made = Process({exportTool, "--format", "vcard", "--force", "-o", vcard, few.file});
      if (!made.sample) fail(row, made.failure);
      Warm(vcard);
      // Imported, every card is a record.
      Run back = Process({importTool, "--force", "-o", scratch, vcard});
      Mapped m(scratch);
      const std::size_t lines =
          static_cast<std::size_t>(std::count(m.bytes().begin(), m.bytes().end(), '\n'));
      if (!back.sample || lines != N + kLayoutLines)
        fail(row, back.sample ? "not every card became a record" : back.failure);
    }
    rounds(
        row,
        [&] {
          return Process({importTool, "--force", "-o", scratch, vcard});
        },
        [&] {
          return Process({exportTool, "--format", "vcard", "--force", "-o", scratch + ".vcf", few.file});
        });
  }

  // orbdex-import of the CSV that orbdex-export writes, next to the export
  // writing it; both write a file of their own, flushed to disk.
  Series importQuarter;
  {
    Row row("orbdex-import CSV", "orbdex-export --format csv -o", 1.0);
    if (wanted(row.action)) {
      for (auto [from, to] : {std::pair{few.file, csv}, std::pair{quarter.file, quarterCsv}}) {
        Run made = Process({exportTool, "--format", "csv", "--force", "-o", to, from});
        if (!made.sample) fail(row, made.failure);
      }
      Warm(csv);
      Warm(quarterCsv);
      // Imported, the records are those of the DataFile exported.
      Run back = Process({importTool, "--force", "-o", scratch, csv});
      Mapped a(scratch), b(few.file);
      auto records = [](std::string_view bytes) {
        std::size_t at = 0;
        for (int i = 0; i < kLayoutLines && at != std::string_view::npos; ++i)
          at = bytes.find("\r\n", at) + 2;
        return bytes.substr(std::min(at, bytes.size()));
      };
      if (!back.sample || records(a.bytes()) != records(b.bytes()))
        fail(row, back.sample ? "the imported records differ from those exported" : back.failure);
    }
    rounds(
        row,
        [&] {
          return Process({importTool, "--force", "-o", scratch, csv});
        },
        [&] {
          return Process({exportTool, "--format", "csv", "--force", "-o", scratch + ".csv", few.file});
        });
    if (wanted(row.action))
      for (int i = 0; i < 3; ++i)
        keep(rows.back(), importQuarter, Process({importTool, "--force", "-o", scratch, quarterCsv}));
  }

  // orbdex-import of an address book's export: a contact list by its
  // header (Google's columns, several items in a cell) and Thunderbird's
  // LDIF, each of N people, next to the import of the CSV above by
  // position; the memory must not grow with the file.
  Series contactQuarter, ldifQuarter;
  const std::string contactCsv = root + "/contacts.csv", contactQuarterCsv = root + "/contacts-quarter.csv";
  const std::string ldif = root + "/contacts.ldif", ldifQuarterFile = root + "/contacts-quarter.ldif";
  auto writeContacts = [](const std::string& path, std::size_t people, bool asLdif) {
    std::ofstream out(path, std::ios::binary);
    if (!asLdif)
      out << "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
             "Phone 2 - Type,Phone 2 - Value,Organization 1 - Name,Notes\r\n";
    for (std::size_t i = 0; i < people; ++i) {
      const std::string k = std::to_string(i);
      if (asLdif)
        out << "dn: cn=Person " << k << ",mail=p" << k
            << "@example.org\nobjectclass: top\nobjectclass: person\n"
            << "cn: Person " << k << "\ngivenName: Person\nsn: " << k << "\nmail: p" << k
            << "@example.org\nmozillaSecondEmail: q" << k << "@example.net\ntelephoneNumber: +1 555 " << k
            << "\nmobile: +1 666 " << k << "\no: Firm " << (i % 97) << "\ndescription: met in "
            << (1990 + i % 30) << "\nmodifytimestamp: 0\n\n";
      else
        out << "Person " << k << ",Person," << k << ",* Home,p" << k << "@example.org ::: q" << k
            << "@example.net,Mobile,+1 555 " << k << ",* Work,+1 666 " << k << ",Firm " << (i % 97)
            << ",met in " << (1990 + i % 30) << "\r\n";
    }
  };
  auto countRecords = [](const std::string& path) {
    Mapped m(path);
    std::size_t lines = static_cast<std::size_t>(std::count(m.bytes().begin(), m.bytes().end(), '\n'));
    return lines >= static_cast<std::size_t>(kLayoutLines) ? lines - kLayoutLines : 0;
  };
  for (bool asLdif : {false, true}) {
    // The peer: awk taking the same fields apart, a line (or a paragraph)
    // a record, with nothing converted or checked.
    Row row(asLdif ? "orbdex-import LDIF" : "orbdex-import contact CSV",
            asLdif ? "awk RS=\"\" (cn, telephoneNumber, mail, ...)" : "awk -F, (Name, Phone, E-mail, ...)",
            asLdif ? 2.5 : 5.0);
    if (!wanted(row.action)) continue;
    const std::string& file = asLdif ? ldif : contactCsv;
    const std::string& quarterFile = asLdif ? ldifQuarterFile : contactQuarterCsv;
    writeContacts(file, N, asLdif);
    writeContacts(quarterFile, N / 4, asLdif);
    Warm(file);
    Warm(quarterFile);
    // Imported, every person is a record.
    Run back = Process({importTool, "--force", "-o", scratch, file});
    if (!back.sample || countRecords(scratch) != N)
      fail(row, back.sample ? "not every person became a record" : back.failure);
    const std::string awkCsv =
        "{ split($5, m, \" ::: \"); print $1 \"\\376\" $9 \"\\376\" $7 \"\\376\" m[1] \"\\376\" m[2] "
        "\"\\376\\376\\376\\376\" $10 \"\\376\" $11 }";
    const std::string awkLdif =
        "BEGIN { RS = \"\"; FS = \"\\n\" } { n = t = m = d = \"\"; for (i = 1; i <= NF; i++) { "
        "p = index($i, \": \"); k = substr($i, 1, p - 1); v = substr($i, p + 2); if (k == \"cn\") n = v; "
        "else if (k == \"telephoneNumber\") t = v; else if (k == \"mail\") m = v; "
        "else if (k == \"description\") d = v } print n \"\\376\" t \"\\376\\376\" m "
        "\"\\376\\376\\376\\376\\376\\376\" d }";
    const std::vector<std::string> peer = asLdif ? std::vector<std::string>{"awk", awkLdif, file}
                                                 : std::vector<std::string>{"awk", "-F,", awkCsv, file};
    rounds(
        row,
        [&] {
          return Process({importTool, "--force", "-o", scratch, file});
        },
        [&] { return Process(peer, 0, scratch + ".awk"); });
    if (wanted(row.action))
      for (int i = 0; i < 3; ++i)
        keep(rows.back(), asLdif ? ldifQuarter : contactQuarter,
             Process({importTool, "--force", "-o", scratch, quarterFile}));
  }

  // ---- The report
  std::printf("\n%zu records, DataFile %.1f MB, %d rounds, the files in the page cache, %u CPUs\n", N, fileMb,
              opt.rounds, UsableProcessors());
  std::printf(
      "Times in ms: the median [lowest-highest] of the rounds, ours and the peer's taken in turn.\n"
      "Ours: from the key to the finished action in a running program (the tools: whole processes).\n"
      "Peers: whole processes. Ratio: our median over the peer's. MB: the highest peak resident memory.\n\n");
  std::printf("%-36s %-25s %6s  %-43s %-25s %6s %6s %6s  %s\n", "action", "ours ms", "MB", "peer", "peer ms",
              "MB", "ratio", "goal", "met");
  std::vector<std::string> missed;
  for (const Row& r : rows) {
    if (!r.failure.empty()) {
      std::printf("%-36s FAILED: %s\n", r.action.c_str(), r.failure.c_str());
      continue;
    }
    double ratio = r.ours.Median() / r.peer.Median();
    bool met = ratio <= r.goal;
    if (!met) missed.push_back(r.action);
    std::printf("%-36s %-25s %6.1f  %-43s %-25s %6.1f %6.2f %6.2f  %s\n", r.action.c_str(),
                Ms(r.ours).c_str(), r.ours.PeakMb(), r.peerName.c_str(), Ms(r.peer).c_str(), r.peer.PeakMb(),
                ratio, r.goal, met ? "yes" : "MISSED");
  }

  if (tableBytes > 0)
    std::printf("\nThe table of record positions: %zu bytes (at most %zu, whatever the file's size)\n",
                tableBytes, LinePositions::kMaxOffsets * sizeof(long long));

  // Memory that must not grow with the file.
  std::printf("\nPeak memory (MB)              %8zu records %8zu records  goal                  met\n", N / 4,
              N);
  auto flat = [&](const char* what, const Series& quarterSide, const std::string& action, double most) {
    for (const Row& r : rows) {
      if (r.action != action || !r.failure.empty() || quarterSide.samples.empty()) continue;
      const double q = quarterSide.PeakMb(), full = r.ours.PeakMb();
      // Flat: the file four times larger, at most half a megabyte more.
      const bool met = full <= q + 0.5 && (most <= 0 || full <= most);
      if (!met) missed.push_back(std::string(what) + " memory");
      char goal[48];
      std::snprintf(goal, sizeof goal, most > 0 ? "flat, <= %.0f MB" : "flat", most);
      std::printf("  %-28s %16.1f %16.1f  %-20s  %s\n", what, q, full, goal, met ? "yes" : "MISSED");
    }
  };
  flat("Browse (start-up, End)", browseQuarter, "End", 4.0);
  flat("Find", findQuarter, "Find (absent text)", 4.0);
  flat("orbdex-import CSV", importQuarter, "orbdex-import CSV", 0);
  flat("orbdex-import contact CSV", contactQuarter, "orbdex-import contact CSV", 0);
  flat("orbdex-import LDIF", ldifQuarter, "orbdex-import LDIF", 0);
  for (const auto& [what, bytes] : sortBytes) {
    const bool met = bytes <= 48;
    if (!met) missed.push_back("sort memory, " + what);
    std::printf(
        "Sort, %s: %.1f bytes a record besides the mapped file and what Browse holds (goal <= 48): %s\n",
        what.c_str(), bytes, met ? "yes" : "MISSED");
  }

  // Where the work runs on more than one thread.
  bool sortThreads = false;
  for (const Row& r : rows) {
    if (r.action.rfind(sortRow, 0) != 0 || !r.failure.empty()) continue;
    if (!sortThreads)
      std::printf(
          "\nThreads running at once in the sort (counted every 0.5 ms; the main thread included):\n");
    sortThreads = true;
    if (r.peerName.rfind("LC_ALL=C sort", 0) == 0)
      std::printf("  %-20s orbdex %d, GNU sort %d (by default it sorts with min(8, CPUs) threads)\n",
                  r.action.substr(sortRow.size()).c_str(), r.ours.Threads(), r.peer.Threads());
    else
      std::printf("  %-20s orbdex %d\n", r.action.substr(sortRow.size()).c_str(), r.ours.Threads());
  }
  if (!missed.empty()) {
    std::printf("\nGoals missed:");
    for (const auto& m : missed) std::printf(" [%s]", m.c_str());
    std::printf("\n");
  } else if (!failed) {
    std::printf("\nEvery goal met.\n");
  }
  if (failed) std::printf("\nThe benchmark FAILED: a child failed, crashed or gave a wrong result.\n");
  if (!opt.keep) fs::remove_all(root);
  return failed ? 1 : 0;
}
