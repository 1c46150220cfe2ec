#include "platform/cpu.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/byte_scan.h"
#include "platform/byte_scan_more.h"
#include "platform/parallel.h"

namespace orbdex {
namespace {

// Sets ORBDEX_CPU (or unsets it, for null) while it lives.
class CpuVariable {
 public:
  explicit CpuVariable(const char* value) {
    if (const char* was = std::getenv("ORBDEX_CPU")) before_ = was, had_ = true;
    if (value)
      ::setenv("ORBDEX_CPU", value, 1);
    else
      ::unsetenv("ORBDEX_CPU");
  }
  ~CpuVariable() {
    if (had_)
      ::setenv("ORBDEX_CPU", before_.c_str(), 1);
    else
      ::unsetenv("ORBDEX_CPU");
  }

 private:
  std::string before_;
  bool had_ = false;
};

TEST(Cpu, NamesOfTheLevels) {
  for (ScanLevel level : {ScanLevel::Bytewise, ScanLevel::Sse2, ScanLevel::Avx2})
    EXPECT_EQ(ScanLevelNamed(ScanLevelName(level)), level);
  EXPECT_STREQ(ScanLevelName(ScanLevel::Bytewise), "portable");
  for (const char* unknown : {"", "AVX2", "avx512", "avx2 ", "sse", "bytewise"})
    EXPECT_FALSE(ScanLevelNamed(unknown).has_value()) << unknown;
}

TEST(Cpu, AnUnknownLevelIsTheOneLineEveryProgramSays) {
  struct Case {
    const char* value;
    std::string said;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"portable", ""},
      {"sse2", ""},
      {"avx2", ""},
      {"avx512", "ORBDEX_CPU: unknown level 'avx512' (portable, sse2, avx2)"},
      {"Portable", "ORBDEX_CPU: unknown level 'Portable' (portable, sse2, avx2)"},
  };
  for (const Case& c : cases) {
    CpuVariable v(c.value);
    EXPECT_EQ(CpuVariableError(), c.said) << (c.value ? c.value : "(unset)");
  }
}

// The level this process runs at: the one ORBDEX_CPU names where the
// processor has it (ctest runs the scan and format tests again with it
// set), else the widest the processor has.
TEST(Cpu, TheLevelIsTheOneOrbdexCpuNamesAtMostTheWidest) {
  ScanLevel want = WidestScanLevel();
  if (const char* name = std::getenv("ORBDEX_CPU"))
    if (std::optional<ScanLevel> asked = ScanLevelNamed(name); asked && *asked < want) want = *asked;
  EXPECT_EQ(BestScanLevel(), want);
}

// Forced, every scan runs at the level asked for or the widest the
// processor has; and the level in force before comes back.
TEST(Cpu, AForcedLevelHoldsForEveryScanAndEnds) {
  const ScanLevel before = BestScanLevel();
  const std::string text = std::string(300, 'a') + "\rb\r\n" + std::string(200, 'c');
  for (ScanLevel level : {ScanLevel::Bytewise, ScanLevel::Sse2, ScanLevel::Avx2}) {
    SCOPED_TRACE(ScanLevelName(level));
    ForcedScanLevel forced(level);
    EXPECT_EQ(BestScanLevel(), level < WidestScanLevel() ? level : WidestScanLevel());
    EXPECT_EQ(CountByte(text.data(), text.data() + text.size(), 'c'), 200u);
    EXPECT_EQ(FindBareCr(text.data(), text.data() + text.size()), text.data() + 300);
    EXPECT_EQ(PlainAsciiLength(text.data(), text.data() + text.size(), 'b', 'b'), 300u);
  }
  EXPECT_EQ(BestScanLevel(), before);
}

// The processors the process may run on, in a child whose affinity mask
// holds only some of them: what the thread counts of the count and Find in
// parts, the sort and its gatherers are held to.
TEST(Cpu, UsableProcessorsAreThoseOfTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&mine)));
  // One processor, and two where there are two.
  for (int want : {1, 2}) {
    if (CPU_COUNT(&mine) < want) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; taken < want; ++cpu)
      if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &some), ++taken;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(100);
      // Work split into parts takes no more of them than that.
      if (PartsFor(std::size_t{1} << 30, 1, 8) != UsableProcessors()) ::_exit(101);
      ::_exit(static_cast<int>(UsableProcessors()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), want);
  }
}

}  // namespace
}  // namespace orbdex
