// Moves between records with the table of noted positions: every record
// shown is the one reading the file from the start gives, on random files
// and random walks with another program changing the file between moves;
// and a move reads about one record's worth, not the file, which the file
// layer's byte counter shows.

#include "store/positions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/byte_scan.h"
#include "platform/exit.h"
#include "platform/lines.h"
#include "store/datafile.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

std::string FirstValue(const std::string& line) {
  return line.substr(0, std::min<std::size_t>(line.find('\xFE'), 40));
}

// Records of awkward shapes: CR alone or CR LF, empty lines, long ones.
std::string RandomRecords(std::mt19937& rng, std::size_t n, const std::string& tag) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    switch (rng() % 6) {
      case 0: s += "\r"; break;
      case 1: s += std::string(200, 'L') + tag + std::to_string(i) + "\r\n"; break;
      default: s += tag + std::to_string(i) + "\xFE" + "v\r" + (rng() % 2 ? "\n" : ""); break;
    }
  }
  return s;
}

class PositionsTest : public ProgramTest {
 protected:
  // What `cp other.dat NAME` does: the same file, emptied and written anew.
  void ReplaceInPlace(const std::string& name, const std::string& bytes) {
    int fd = ::open(Path(name).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // A modification time of its own (seconds), so that a change within the
  // clock's granularity is a change all the same.
  void SetModificationTime(const std::string& name, long seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
  void Append(const std::string& name, const std::string& bytes) {
    int fd = ::open(Path(name).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
};

TEST_F(PositionsTest, EveryMoveShowsWhatReadingFromTheStartShows) {
  std::mt19937 rng(51);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Enough records to fill the table several times over (k doubles).
    std::size_t records = round < 4 ? rng() % 50 : 9000 + rng() % 20000;
    std::string bytes = DefaultHeader() + RandomRecords(rng, records, "r");
    if (round % 3 == 0) bytes += "last";  // no line end
    WriteFile("p.dat", bytes);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("p.dat"), 0);
    // What the open descriptor reaches: the file as read, and what is
    // appended to it; a file put in its name's place is another file.
    std::string inode = bytes;
    bool replaced = false;
    std::vector<std::string> want = ReferenceLines(inode);
    const std::int64_t count = data.recordCount();
    std::int64_t at = 1;
    for (int step = 0; step < 300 && count > 0; ++step) {
      switch (rng() % 8) {
        case 0: at = 1; break;
        case 1: at = count; break;
        case 2: at = std::max<std::int64_t>(1, at - 1); break;
        case 3: at = 1 + static_cast<std::int64_t>(rng() % count); break;
        default: at = std::min(count, at + 1); break;
      }
      if (rng() % 40 == 0) {  // another program appends a line
        std::string more = "appended" + std::to_string(step) + "\r\n";
        Append("p.dat", more);
        if (!replaced) want = ReferenceLines(inode += more);
      } else if (rng() % 60 == 0) {  // another program puts a new file in its place
        WriteFile("p.dat.new", DefaultHeader() + "other\r\n");
        ASSERT_EQ(::rename(Path("p.dat.new").c_str(), Path("p.dat").c_str()), 0);
        replaced = true;
      }
      FieldValues f;
      data.Read(at, &f);
      ASSERT_EQ(f[1].str(), FirstValue(want[static_cast<std::size_t>(9 + at)])) << "record " << at;
    }
  }
}

// A file counted in parts at once has the lines and the noted places that
// counting it line by line gives: on files of every shape (CR alone, CR LF,
// a CR at a part's last byte with its LF in the next, empty lines, an
// unended last line, Ctrl-Z in any part, LF line ends), every noted place
// is where its line starts.
TEST_F(PositionsTest, CountedInPartsAsCountedLineByLine) {
  std::mt19937 rng(55);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const bool lf = round % 2 == 1;
    std::string bytes =
        DefaultHeader() + RandomRecords(rng, rng() % 3 == 0 ? rng() % 40 : 5000 + rng() % 60000, "c");
    if (round % 3 == 0) bytes += "last";                                           // no line end
    if (round % 5 == 1) bytes.insert(bytes.size() * (rng() % 100) / 100, "\x1A");  // the text ends there
    if (round % 7 == 2) bytes += "\r";
    if (lf)
      for (char& c : bytes)
        if (c == '\r') c = '\n';
    WriteFile("c.dat", bytes);
    // Where each line starts, as the lines in memory give it.
    std::vector<long long> starts;
    const LineEnd kind = lf ? LineEnd::Lf : LineEnd::Cr;
    ForEachLine(TextPart(bytes), kind, [&](std::string_view line) {
      starts.push_back(line.data() - bytes.data());
      return true;
    });
    auto count = [&](long long partsFrom, LinePositions* table) {
      TextFile file(Fs());
      EXPECT_TRUE(file.OpenRead("c.dat"));
      file.SetLineEnd(kind);
      const std::int64_t n = table->CountFromStart(file, partsFrom);
      // The table asked as a move asks it: for the file open now.
      FileIdentity now;
      EXPECT_TRUE(IdentityOfDescriptor(file.descriptor(), &now));
      for (int probe = 0; probe < 200 && n > 0; ++probe) {
        const std::int64_t line = probe == 0 ? n - 1 : static_cast<std::int64_t>(rng() % n);
        const LinePositions::Place at = table->Before(line, now);
        EXPECT_LE(at.line, line);
        EXPECT_EQ(at.offset, starts[static_cast<std::size_t>(at.line)]) << "line " << at.line;
      }
      return n;
    };
    LinePositions inParts, byLine;
    EXPECT_EQ(count(0, &inParts), static_cast<std::int64_t>(starts.size()));
    EXPECT_EQ(count(LLONG_MAX, &byLine), static_cast<std::int64_t>(starts.size()));
    EXPECT_LE(inParts.bytes(), LinePositions::kMaxOffsets * sizeof(long long));
  }
}

// A line another program appends while the file is counted (line by
// line, and in parts) may be counted or not; either way the file is found
// changed at the next look, and read anew, never taken as the one counted.
TEST_F(PositionsTest, ALineAppendedWhileTheFileIsCountedIsFoundAtTheNextLook) {
  std::mt19937 rng(56);
  for (std::size_t records : {std::size_t{20000}, std::size_t{400000}}) {
    SCOPED_TRACE(records);
    WriteFile("a.dat", DefaultHeader() + RandomRecords(rng, records, "a"));
    const bool inParts = static_cast<long long>(ReadFile("a.dat").size()) >= LinePositions::kPartsFrom;
    ASSERT_EQ(inParts, records > 100000);
    // The second read of the file: the first is the look at its line ends,
    // before the count begins.
    int reads = 0;
    Fs().faultHook = [&](FileOp op, const std::string& path) {
      if (op == FileOp::Read && path.find("a.dat") != std::string::npos && ++reads == 2)
        Append("a.dat", "late\r\n");
      return 0;
    };
    DataFile data(Fs());
    ASSERT_EQ(data.Open("a.dat"), 0);
    Fs().faultHook = nullptr;
    ASSERT_GE(reads, 2);
    EXPECT_TRUE(data.ChangedOnDisk());
    EXPECT_EQ(data.CheckOnDisk(), kChangedOnDisk);
  }
}

// Another program rewrites the file in place (the same inode) while it is
// counted, its lines now standing elsewhere: whatever was noted is of two
// versions of the file and is not kept, so every move, far or near, forward
// or back, shows what reading the file as it is now from the start shows.
// Counted line by line (under 8 MiB) and in parts; rewritten longer, and at
// the same size with its lines moved (then only the modification time tells).
TEST_F(PositionsTest, AFileRewrittenInPlaceWhileCountedLeavesNoTable) {
  auto records = [](char tag, std::size_t n, std::size_t pad) {
    std::string s;
    char line[32];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line,
                    "%c%07zu\xFE"
                    "v\r\n",
                    tag, i);
      s += (i == 0 ? std::string(pad, 'P') : std::string()) + line;
    }
    return s;
  };
  const struct {
    const char* name;
    std::size_t records;
    bool sameSize;
  } cases[] = {
      {"counted line by line, rewritten longer", 30000, false},
      {"counted line by line, rewritten at the same size", 30000, true},
      {"counted in parts, rewritten longer", 700000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = DefaultHeader() + records('o', c.records, 0);
    // Theirs: the first line 100 bytes longer, every line after it 100
    // bytes further on; at the same size, cut as much at its end. (Records
    // 3000 and 6000 lie in the first block the first part counts.)
    std::string theirs = DefaultHeader() + records('n', c.records, 100);
    if (c.sameSize) theirs.resize(before.size());
    ASSERT_EQ(theirs.size() == before.size(), c.sameSize);
    WriteFile("w.dat", before);
    ASSERT_EQ(static_cast<long long>(before.size()) >= LinePositions::kPartsFrom, c.records > 100000);
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("w.dat").c_str(), anHourAgo, 0), 0);
    // The pause point: the count's second block of the file, its first one
    // counted. Line by line that is the second read (the first is the look
    // at its line ends); in parts, the first part's second block, which
    // the first part polls before.
    const bool inParts = c.records > 100000;
    int reads = 0, polls = 0;
    bool changed = false;
    auto change = [&] {
      changed = true;
      const int fd = ::open(Path("w.dat").c_str(), O_WRONLY | O_TRUNC);
      EXPECT_EQ(::write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
      ::close(fd);
    };
    Fs().faultHook = [&](FileOp op, const std::string& path) {
      if (op == FileOp::Read && path.find("w.dat") != std::string::npos && ++reads == 2 && !inParts) change();
      return 0;
    };
    Fs().poll = [&] {
      if (inParts && reads >= 2 && ++polls == 2) change();
    };
    DataFile data(Fs());
    ASSERT_EQ(data.Open("w.dat"), 0);
    Fs().faultHook = nullptr;
    Fs().poll = nullptr;
    ASSERT_TRUE(changed) << "the pause point was never reached";
    const std::vector<std::string> want = ReferenceLines(theirs);
    const std::int64_t last =
        std::min<std::int64_t>(data.recordCount(), static_cast<std::int64_t>(want.size()) - 10);
    ASSERT_GT(last, 1000);
    for (std::int64_t r :
         {last / 2, std::int64_t{5}, last - 3, last * 3 / 4, std::int64_t{1}, last / 3, last / 3 - 1,
          std::int64_t{3000}, std::int64_t{6000}, last - 1, last / 2 + 7, std::int64_t{2}, last}) {
      FieldValues f;
      data.Read(r, &f);
      EXPECT_EQ(f[1].str(), FirstValue(want[static_cast<std::size_t>(9 + r)])) << "record " << r;
    }
    EXPECT_TRUE(data.ChangedOnDisk());
  }
}

// An interrupt while a large file is counted or searched in parts ends
// the work there: the other parts' threads are stopped and joined, and the
// interrupt goes on up as it does from a read line by line.
TEST_F(PositionsTest, AnInterruptStopsTheParts) {
  std::mt19937 rng(57);
  WriteFile("i.dat", DefaultHeader() + RandomRecords(rng, 400000, "i"));
  ASSERT_GE(static_cast<long long>(ReadFile("i.dat").size()), LinePositions::kPartsFrom);
  for (const char* during : {"the count", "Find"}) {
    SCOPED_TRACE(during);
    DataFile data(Fs());
    int polls = 0;
    const bool inCount = std::string(during) == "the count";
    Fs().poll = [&] {
      if (++polls == 3) throw ProgramExit{exitcode::kGeneralFailure};
    };
    if (inCount) {
      EXPECT_THROW(data.Open("i.dat"), ProgramExit);
    } else {
      Fs().poll = nullptr;
      ASSERT_EQ(data.Open("i.dat"), 0);
      Fs().poll = [&] {
        if (++polls == 3) throw ProgramExit{exitcode::kGeneralFailure};
      };
      const FoldedSearch search("ZZZQQQ");
      FieldValues f;
      EXPECT_THROW(data.FindForward(
                       0, data.recordCount(), search, [](const FieldValues&) { return true; }, &f),
                   ProgramExit);
    }
    Fs().poll = nullptr;
    EXPECT_GE(polls, 3);
  }
}

TEST_F(PositionsTest, AMoveReadsAboutOneRecordNotTheFile) {
  std::mt19937 rng(52);
  WriteFile("big.dat", DefaultHeader() + RandomRecords(rng, 200000, "b"));
  const long long size = static_cast<long long>(ReadFile("big.dat").size());
  DataFile data(Fs());
  ASSERT_EQ(data.Open("big.dat"), 0);
  const std::int64_t n = data.recordCount();
  EXPECT_LE(data.positionTableBytes(), LinePositions::kMaxOffsets * sizeof(long long));
  // Two read buffers at most: the one the record is in, and the next.
  const long long kMost = 2 << 16;
  auto bytesFor = [&](std::int64_t record) {
    long long before = data.bytesRead();
    FieldValues f;
    data.Read(record, &f);
    return data.bytesRead() - before;
  };
  EXPECT_LE(bytesFor(n), kMost) << "End";
  EXPECT_LE(bytesFor(n - 1), kMost) << "Left from the last";
  EXPECT_LE(bytesFor(n), kMost) << "Right to the last";
  EXPECT_LE(bytesFor(1), kMost) << "Home";
  EXPECT_LE(bytesFor(n / 2), kMost) << "the middle";
  EXPECT_LE(bytesFor(n / 2 - 1), kMost) << "Left in the middle";
  EXPECT_LE(bytesFor(n / 2), 1 << 16) << "Right in the middle reads on";
  // Back and forth between two records: the one before is still in the
  // read buffer, and a move to it reads nothing (a buffer edge at most
  // once).
  long long toAndFro = 0;
  for (int i = 0; i < 20; ++i) toAndFro += bytesFor(n / 2 - 1) + bytesFor(n / 2);
  EXPECT_LE(toAndFro, kMost) << "Left and Right in the middle, 20 times";
  // Changed by another program: the table no longer holds, and a move back
  // reads from the start as before.
  Append("big.dat", "more\r\n");
  EXPECT_GE(bytesFor(n / 2 - 1), size / 3);
  // Reading on never rewinds, table or not.
  EXPECT_LE(bytesFor(n / 2), 1 << 16) << "Right after the change";
  EXPECT_LE(bytesFor(n / 2 + 1), 1 << 16) << "Right again";
}

// A move back by a few records reads backward from the record last read:
// on files of every shape (CR alone, CR LF, empty lines, an unended last
// line, a Ctrl-Z, LF line ends), every record shown is the one reading from
// the start gives, and a move back reads a few KiB.
TEST_F(PositionsTest, MovesBackReadBackwardFromTheRecordLastRead) {
  std::mt19937 rng(54);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const bool lf = round % 2 == 1;
    std::string bytes = DefaultHeader() + RandomRecords(rng, 20000 + rng() % 5000, "k");
    if (round % 3 == 0) bytes += "last";  // no line end
    if (round % 4 == 1)
      bytes +=
          "\x1A"
          "tail\r\n";  // a Ctrl-Z before more
    std::vector<std::string> want = ReferenceLines(bytes);
    if (lf) {
      // The same records with LF line ends: a CR alone becomes an LF.
      std::string l;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
          l.push_back('\n');
          if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
          l.push_back(bytes[i]);
        }
      }
      bytes = l;
    }
    WriteFile("k.dat", bytes);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("k.dat"), 0);
    const std::int64_t count = data.recordCount();
    ASSERT_EQ(count, static_cast<std::int64_t>(want.size()) - 10);
    auto show = [&](std::int64_t r) {
      FieldValues f;
      const long long before = data.bytesRead();
      data.Read(r, &f);
      EXPECT_EQ(f[1].str(), FirstValue(want[static_cast<std::size_t>(9 + r)])) << "record " << r;
      return data.bytesRead() - before;
    };
    std::int64_t at = count;
    show(at);
    for (int step = 0; step < 400; ++step) {
      std::int64_t to = rng() % 3 ? std::max<std::int64_t>(1, at - 1 - static_cast<std::int64_t>(rng() % 3))
                                  : std::min(count, at + 1);
      if (step == 200) to = count / 2;
      long long read = show(to);
      if (to < at) {
        EXPECT_LE(read, (64 + 16) << 10)
            << "back from " << at << " to " << to;  // a buffer, and a little backward
      }
      at = to;
    }
  }
}

// After every write of its own the program knows where the records stand
// in the file it wrote: the record shown next, and any other, is read
// without reading the file again; and every record read is still the one
// reading from the start gives.
TEST_F(PositionsTest, AfterEachWriteAMoveReadsAboutOneRecord) {
  std::mt19937 rng(53);
  WriteFile("w.dat", DefaultHeader() + RandomRecords(rng, 200000, "w"));
  DataFile data(Fs());
  ASSERT_EQ(data.Open("w.dat"), 0);
  const long long kMost = 2 << 16;
  auto bytesFor = [&](std::int64_t record, std::string* first) {
    long long before = data.bytesRead();
    FieldValues f;
    data.Read(record, &f);
    *first = f[1].str();
    return data.bytesRead() - before;
  };
  auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    const std::vector<std::string> want = ReferenceLines(ReadFile("w.dat"));
    const std::int64_t n = data.recordCount();
    ASSERT_EQ(n, static_cast<std::int64_t>(want.size()) - 10);
    for (std::int64_t r : {n, n / 2, std::int64_t{1}, n - 1, n / 3}) {
      std::string first;
      EXPECT_LE(bytesFor(r, &first), kMost) << "record " << r;
      EXPECT_EQ(first, FirstValue(want[static_cast<std::size_t>(9 + r)])) << "record " << r;
    }
  };
  FieldValues add;
  add[1] = "added";
  data.Rewrite(data.layout(), data.recordCount() / 2, &add, 0);
  check("a rewrite that drops a record and adds one");
  data.Rewrite(data.layout(), 0, nullptr, 1);
  check("a rewrite of the layout");
  add[1] = "appended";
  data.Append(add);
  check("an append");
  MappedRecords all = data.MapRecords();
  std::vector<std::uint32_t> order(all.lines.size());
  for (std::uint32_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(order.size() - 1 - i);
  ASSERT_TRUE(data.RewriteInOrder(data.layout(), all, order, [](std::int64_t, std::int64_t) {}));
  check("the sort");
}

// Another program puts other bytes in the DataFile in place (`cp other.dat
// cards.dat`: the same inode, truncated and written anew, its modification
// time another), the same size or not, between two moves: each kind of
// move, and Find serially and in parts, shows what reading the file from
// the start shows, whatever the program remembered of the old bytes (the
// read buffer, the record last read, the line before, the end, the table).
TEST_F(PositionsTest, AFileChangedInPlaceIsReadFromTheStartAtTheNextMove) {
  // Records "aa<i>" and, in the file written over them, "bb<i>" of other
  // lengths, so that no line stands where a line stood.
  auto records = [](char tag, std::size_t n, std::size_t pad) {
    std::string s = DefaultHeader();
    for (std::size_t i = 1; i <= n; ++i)
      s += std::string(2, tag) + std::to_string(i) + "\xFE" + std::string(pad + i % 7, tag) + "\r\n";
    return s;
  };
  struct Move {
    const char* name;
    std::int64_t (*before)(std::int64_t count);  // the record shown before the change
    std::int64_t (*after)(std::int64_t at, std::int64_t count);
  };
  const Move moves[] = {
      {"Right", [](std::int64_t) -> std::int64_t { return 2; },
       [](std::int64_t at, std::int64_t) { return at + 1; }},
      {"Right far on", [](std::int64_t c) { return c - 2; },
       [](std::int64_t at, std::int64_t) { return at + 1; }},
      {"Left, the line before in the buffer", [](std::int64_t c) { return c / 2; },
       [](std::int64_t at, std::int64_t) { return at - 1; }},
      {"back a few records, read backward", [](std::int64_t c) { return c / 2; },
       [](std::int64_t at, std::int64_t) { return at - 40; }},
      {"End", [](std::int64_t) -> std::int64_t { return 1; }, [](std::int64_t, std::int64_t c) { return c; }},
      {"Left from the end", [](std::int64_t c) { return c; },
       [](std::int64_t, std::int64_t c) { return c - 1; }},
      {"Home", [](std::int64_t c) { return c / 3; },
       [](std::int64_t, std::int64_t) -> std::int64_t { return 1; }},
      {"to a noted place", [](std::int64_t c) { return c - 1; },
       [](std::int64_t, std::int64_t c) { return c / 2 + 3; }},
  };
  const struct {
    const char* name;
    std::size_t records, pad;  // of the new content
  } changes[] = {{"the same size", 0, 0}, {"longer", 26000, 9}, {"shorter", 9000, 2}};
  const std::string old = records('a', 20000, 5);
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    std::string now = records('b', change.records ? change.records : 18800, change.pad ? change.pad : 6);
    if (!change.records) {
      // The same size as the old bytes: the last record takes up the rest.
      ASSERT_LT(now.size(), old.size());
      now.insert(now.size() - 2, std::string(old.size() - now.size(), 'b'));
      ASSERT_EQ(now.size(), old.size());
    }
    const std::vector<std::string> want = ReferenceLines(now);
    const std::int64_t wanted = static_cast<std::int64_t>(want.size()) - 10;
    for (const Move& m : moves) {
      SCOPED_TRACE(m.name);
      WriteFile("p.dat", old);
      SetModificationTime("p.dat", 1000000000);
      DataFile data(Fs());
      ASSERT_EQ(data.Open("p.dat"), 0);
      const std::int64_t count = data.recordCount();
      FieldValues f;
      const std::int64_t at = m.before(count);
      data.Read(at, &f);
      ASSERT_EQ(f[1].str(), "aa" + std::to_string(at));
      ReplaceInPlace("p.dat", now);
      SetModificationTime("p.dat", 1000000001);
      const std::int64_t to = m.after(at, count);
      data.Read(to, &f);
      EXPECT_EQ(f[1].str(), to <= wanted ? FirstValue(want[static_cast<std::size_t>(9 + to)]) : "")
          << "record " << to;
      // And the moves after it read on in the new bytes.
      if (to + 1 <= wanted) {
        data.Read(to + 1, &f);
        EXPECT_EQ(f[1].str(), FirstValue(want[static_cast<std::size_t>(10 + to)])) << "record " << to + 1;
      }
    }
  }
}

// Find after the file was changed in place: serially (a small file) and in
// parts (8 MiB or more), from the record shown, the record found is the
// first after it holding the text in the new bytes.
TEST_F(PositionsTest, FindInAFileChangedInPlaceFindsWhatReadingFromTheStartFinds) {
  for (std::size_t n : {std::size_t{20000}, std::size_t{400000}}) {
    SCOPED_TRACE(n);
    auto records = [n](char tag, std::size_t pad) {
      std::string s = DefaultHeader();
      for (std::size_t i = 1; i <= n; ++i)
        s += std::string(2, tag) + std::to_string(i) + (i % 1000 == 0 ? "NEEDLE" : "") + "\xFE" +
             std::string(pad, tag) + "\r\n";
      return s;
    };
    const std::string old = records('a', 12), now = records('b', 3);
    ASSERT_EQ(static_cast<long long>(old.size()) >= LinePositions::kPartsFrom, n > 100000);
    WriteFile("f.dat", old);
    SetModificationTime("f.dat", 1000000000);
    DataFile data(Fs());
    ASSERT_EQ(data.Open("f.dat"), 0);
    FieldValues f;
    data.Read(2, &f);
    ReplaceInPlace("f.dat", now);
    SetModificationTime("f.dat", 1000000001);
    const FoldedSearch search("NEEDLE");
    const std::int64_t got = data.FindForward(
        2, data.recordCount(), search, [&search](const FieldValues& v) { return search.In(v[1]); }, &f);
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(f[1].str(), "bb1000NEEDLE");
    data.Read(got + 1, &f);
    EXPECT_EQ(f[1].str(), "bb1001");
  }
}

}  // namespace
}  // namespace orbdex::test
