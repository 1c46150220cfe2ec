// Other programs that write the DataFile at the same moment as a save: a
// shell's `>>` appending while a rewrite copies, while F8 appends and behind
// a Ctrl-Z; a second program opening the file while the new-file question
// waits; a second program trying the file right after each command that
// replaces it. Every race is held open at a named pause point of the file
// layer (the fault hook): the other program runs to its end there.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "store/datafile.h"
#include "store/lock.h"
#include "store/record_format.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

const char* const kRefused = "Error 5:No File access-Press <ESC>";
const char* const kReadAnew = "DataFile changed: read anew";

// Runs a shell that appends `n` record lines to `path`, opening the file
// anew for each line as `>>` does, and waits for it to end.
void ShellAppends(const std::string& path, const std::string& tag, int n) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string script = "i=1; while [ $i -le " + std::to_string(n) + " ]; do printf '" + tag +
                         "%s\\r\\n' $i >> \"$0\"; i=$((i+1)); done";
    ::execl("/bin/sh", "sh", "-c", script.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// How many of the lines ShellAppends wrote with `tag` are in `bytes`, each
// whole on a line of its own.
int LinesKept(const std::string& bytes, const std::string& tag, int n) {
  int kept = 0;
  for (int i = 1; i <= n; ++i) {
    const std::string line = "\n" + tag + std::to_string(i) + "\r";
    if (bytes.find(line) != std::string::npos) ++kept;
  }
  return kept;
}

// The totals of every case, printed once for the robustness figures.
struct Totals {
  int appended = 0, lost = 0;
  ~Totals() { std::cout << "lines appended during saves: " << appended << ", lost " << lost << "\n"; }
};
Totals gTotals;

class SameMomentTest : public ProgramTest {
 protected:
  // Three records, then enough filler that the copy writes its temporary
  // file in several pieces (a pause at its first write is in mid-copy).
  static std::string Big() {
    std::vector<std::string> records = {Rec10({"r1"}), Rec10({"r2"}), Rec10({"r3"})};
    for (int i = 0; i < 3000; ++i) records.push_back(Rec10({"filler", std::to_string(i)}));
    return DataFileBytes(records);
  }
  void Open(const std::string& bytes) {
    WriteFile("r.dat", bytes);
    WriteEnv("r.dat");
  }
  std::string Data() const { return ReadFile("r.dat"); }
  bool Seen(const std::string& row) const {
    return std::find(row1Seen.begin(), row1Seen.end(), row) != row1Seen.end();
  }
  // The pause point: the first time the file layer does `op` on a file
  // whose name holds `where`, another program appends `n` lines.
  void AppendAt(FileOp op, const std::string& where, const std::string& tag, int n) {
    faultHook = [this, op, where, tag, n, done = false](FileOp o, const std::string& path) mutable {
      if (!done && o == op && path.find(where) != std::string::npos) {
        done = true;
        ShellAppends(Path("r.dat"), tag, n);
      }
      return 0;
    };
  }
  void Count(const std::string& tag, int n) {
    const int kept = LinesKept(Data(), tag, n);
    gTotals.appended += n;
    gTotals.lost += n - kept;
    EXPECT_EQ(kept, n) << "lines of the other program lost";
  }
};

std::vector<std::string> Fillers() {
  std::vector<std::string> f;
  for (int i = 0; i < 3000; ++i) f.push_back(Rec10({"filler", std::to_string(i)}));
  return f;
}

std::string Lines(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

std::string Appended(const std::string& tag, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += tag + std::to_string(i) + "\r\n";
  return s;
}

// Each rewrite, with the other program appending at each pause point of the
// copy: in mid-copy (the temporary file's first write) and after it (its
// flush to disk, right before the rename). Everything it wrote follows the
// copy, in order; an edited record comes last, as it does without others.
TEST_F(SameMomentTest, LinesAppendedDuringARewriteAreKept) {
  const struct {
    const char* name;
    Keys keys;
    std::vector<std::string> front;  // the records before the appended lines
    std::vector<std::string> back;   // and after them
    std::int64_t shown;              // the record shown then (0: the last)
  } commands[] = {
      {"delete", Keys().Right().F(7).Enter(), {Rec10({"r1"}), Rec10({"r3"})}, {}, 1},
      {"edit save",
       Keys().Right().F(9).End().Text("e").F(2),
       {Rec10({"r1"}), Rec10({"r3"})},
       {Rec10({"r2e"})},
       0},
      {"leaving Layout", Keys().F(2).F(10), {Rec10({"r1"}), Rec10({"r2"}), Rec10({"r3"})}, {}, 1},
  };
  const struct {
    const char* name;
    FileOp op;
  } pauses[] = {{"in mid-copy", FileOp::Write}, {"after the copy", FileOp::Sync}};
  for (const auto& c : commands) {
    for (const auto& p : pauses) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      Open(Big());
      AppendAt(p.op, "orbdex.tmp", "x", 40);
      WatchRow1();
      Run(Keys(c.keys).Mark("after").F(10));
      std::vector<std::string> front = c.front;
      for (const std::string& f : Fillers()) front.push_back(f);
      EXPECT_TRUE(Data() == DefaultHeader() + Lines(front) + Appended("x", 40) + Lines(c.back));
      Count("x", 40);
      EXPECT_TRUE(Seen(kReadAnew));
      const auto count = static_cast<std::int64_t>(front.size() + 40 + c.back.size());
      EXPECT_EQ(state().recordCount, count);
      EXPECT_EQ(state().currentRecord, c.shown ? c.shown : count);
      EXPECT_TRUE(LeftoverTemps().empty());
      faultHook = nullptr;
      onWrite = nullptr;
    }
  }
}

// Lines another program appends in the moment between the last look and
// the rename (its `>>` opened the old file) follow in the new one, after
// everything the save wrote: no line is lost, the record shown is the one
// it would be, and the file is read anew.
TEST_F(SameMomentTest, LinesAppendedAtTheRenameAreKept) {
  const struct {
    const char* name;
    Keys keys;
    const char* temp;
    std::vector<std::string> records;  // the records the save writes, before the appended lines
    std::int64_t shown;
  } commands[] = {
      {"delete", Keys().Right().F(7).Enter(), "orbdex.tmp", {Rec10({"r1"}), Rec10({"r3"})}, 1},
      {"edit save",
       Keys().Right().F(9).End().Text("e").F(2),
       "orbdex.tmp",
       {Rec10({"r1"}), Rec10({"r3"})},
       0},
      {"leaving Layout", Keys().F(2).F(10), "orbdex.tmp", {Rec10({"r1"}), Rec10({"r2"}), Rec10({"r3"})}, 1},
      {"sort",
       Keys().F(6).F(6).Down().Enter(),
       "obsort.tmp",
       {Rec10({"r1"}), Rec10({"r2"}), Rec10({"r3"})},
       1},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    Open(Big());
    AppendAt(FileOp::Rename, c.temp, "late", 30);
    WatchRow1();
    Run(Keys(c.keys).Mark("after").F(10));
    std::vector<std::string> records = c.records;
    for (const std::string& f : Fillers()) records.push_back(f);
    if (std::string(c.name) == "sort")  // by field 2, the blanks first
      std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        return std::string(FieldOf(a, 2)) < std::string(FieldOf(b, 2));
      });
    const std::int64_t edited =
        std::string(c.name) == "edit save" ? static_cast<std::int64_t>(records.size()) + 1 : 0;
    if (edited) records.push_back(Rec10({"r2e"}));
    EXPECT_TRUE(Data() == DefaultHeader() + Lines(records) + Appended("late", 30));
    Count("late", 30);
    EXPECT_TRUE(Seen(kReadAnew));
    EXPECT_EQ(state().recordCount, static_cast<std::int64_t>(records.size()) + 30);
    EXPECT_EQ(state().currentRecord, edited ? edited : c.shown);
    EXPECT_TRUE(LeftoverTemps().empty());
    faultHook = nullptr;
    onWrite = nullptr;
  }
}

// A line another program appends without its line end while a rewrite
// copies the file (in mid-copy, after the copy, or at the rename), also
// behind a Ctrl-Z: the new file holds it as a whole line, ended, so that
// neither an edited record written after it nor the next line appended
// with `>>` joins it.
TEST_F(SameMomentTest, ALateLineWithoutItsLineEndIsEnded) {
  const std::vector<std::string> three = {Rec10({"r1"}), Rec10({"r2"}), Rec10({"r3"})};
  const std::vector<std::string> deleted = {Rec10({"r1"}), Rec10({"r3"})};
  std::vector<std::string> sorted = three;
  for (const std::string& f : Fillers()) sorted.push_back(f);
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::string(FieldOf(a, 2)) < std::string(FieldOf(b, 2));
  });
  const struct {
    const char* name;
    Keys keys;
    const char* temp;
    std::vector<std::string> records;  // before the late line
    bool fillers;                      // the fillers follow `records`
    // The record the save itself adds: after a late line the copy found,
    // before one that came at the rename.
    const char* edited;
  } commands[] = {
      {"delete", Keys().Right().F(7).Enter(), "orbdex.tmp", deleted, true, nullptr},
      {"edit save", Keys().Right().F(9).End().Text("e").F(2), "orbdex.tmp", deleted, true, "r2e"},
      {"leaving Layout", Keys().F(2).F(10), "orbdex.tmp", three, true, nullptr},
      {"sort", Keys().F(6).F(6).Down().Enter(), "obsort.tmp", sorted, false, nullptr},
  };
  const struct {
    const char* name;
    FileOp op;
  } pauses[] = {
      {"in mid-copy", FileOp::Write}, {"after the copy", FileOp::Sync}, {"at the rename", FileOp::Rename}};
  for (const auto& c : commands) {
    for (const auto& p : pauses) {
      // A sort that finds the file changed before its rename stops (tested
      // above): only the rename's moment is the sort's.
      if (std::string(c.name) == "sort" && p.op != FileOp::Rename) continue;
      for (const char* tail : {"", "\x1A"}) {
        SCOPED_TRACE(std::string(c.name) + ", " + p.name + (*tail ? ", behind a Ctrl-Z" : ""));
        Open(Big() + tail);
        const std::string path = Path("r.dat");
        bool appended = false;
        faultHook = [&](FileOp op, const std::string& file) {
          if (!appended && op == p.op && file.find(c.temp) != std::string::npos) {
            appended = true;
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(::write(fd, "late", 4), 4);
            ::close(fd);
          }
          return 0;
        };
        WatchRow1();
        Run(Keys(c.keys).F(10));
        faultHook = nullptr;
        onWrite = nullptr;
        ASSERT_TRUE(appended) << "the pause point was never reached";
        std::vector<std::string> want = c.records;
        if (c.fillers)
          for (const std::string& f : Fillers()) want.push_back(f);
        const bool editedFirst = c.edited && p.op == FileOp::Rename;
        if (editedFirst) want.push_back(Rec10({c.edited}));
        want.push_back("late");
        if (c.edited && !editedFirst) want.push_back(Rec10({c.edited}));
        EXPECT_TRUE(Data() == DefaultHeader() + Lines(want))
            << "ends with: " << Data().substr(Data().size() - 60);
        EXPECT_TRUE(Seen(kReadAnew));
        EXPECT_TRUE(LeftoverTemps().empty());
        // The next line a `>>` appends is a line of its own.
        ShellAppends(path, "next", 1);
        const std::vector<std::string> lines = ReferenceLines(Data());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "next1");
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "late") != lines.end());
      }
    }
  }
}

// The sort keeps its rule: a change found while it runs, or after its copy,
// stops it, and the file stays as the other program left it.
TEST_F(SameMomentTest, ASortThatFindsLinesAppendedStopsAndKeepsThem) {
  for (FileOp op : {FileOp::Write, FileOp::Sync}) {
    SCOPED_TRACE(op == FileOp::Write ? "while it runs" : "after its copy");
    Open(Big());
    AppendAt(op, "obsort.tmp", "s", 25);
    WatchRow1();
    Run(Keys().F(6).F(6).Down().Enter().Mark("sorted").F(10));
    EXPECT_TRUE(Data() == Big() + Appended("s", 25));
    Count("s", 25);
    EXPECT_TRUE(Seen(kReadAnew));
    EXPECT_EQ(Row(At("sorted"), 1), "r.dat            1/3028           Browse");
    EXPECT_TRUE(LeftoverTemps().empty());
    faultHook = nullptr;
    onWrite = nullptr;
  }
}

// An import over an existing file: appended to while the import writes, the
// file is not replaced (Error 5) and keeps every line.
TEST_F(SameMomentTest, AnImportDoesNotReplaceAFileAppendedToMeanwhile) {
  Open(DataFileBytes({Rec10({"r1"})}));
  WriteFile("in.txt", "a\tb\r\nc\td\r\n");
  AppendAt(FileOp::Write, "orbdex.tmp", "i", 10);
  Run(Keys()
          .F(5)
          .F(5)
          .Text("in.txt")
          .Enter()
          .Text("r.dat")
          .Enter()
          .Text("y")
          .Enter()
          .Mark("refused")
          .Esc()
          .Mark("after")
          .F(10));
  EXPECT_EQ(Row(At("refused"), 1), kRefused);
  EXPECT_EQ(Data(), DataFileBytes({Rec10({"r1"})}) + Appended("i", 10));
  Count("i", 10);
  EXPECT_EQ(Row(At("after"), 1).substr(34), "Import");
  EXPECT_TRUE(LeftoverTemps().empty());
}

// F8 beside a program appending: in append mode each line lands whole at
// the end, ours after theirs, whenever theirs come.
TEST_F(SameMomentTest, F8BesideAnAppenderKeepsEveryLineWhole) {
  const struct {
    const char* name;
    std::string tail;  // the end of the file before F8
    FileOp op;         // where the other program appends
  } cases[] = {
      {"right before our write", "", FileOp::Write},
      // The Ctrl-Z is cut only while nothing but bytes 26 follow it: the
      // lines appended behind it right before the cut are kept, the bytes
      // 26 dropped by a safe rewrite.
      {"behind a Ctrl-Z, right before the cut", "\x1A\x1A", FileOp::Truncate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(DataFileBytes({Rec10({"r1"})}) + c.tail);
    AppendAt(c.op, "r.dat", "f", 30);
    WatchRow1();
    Run(Keys().F(8).Mark("added").F(10));
    EXPECT_EQ(Data(), DataFileBytes({Rec10({"r1"})}) + Appended("f", 30) + Repeat(0xFE, 9) + "\r\n");
    Count("f", 30);
    // The record shown is the one just added, the last of the file.
    EXPECT_EQ(Row(At("added"), 1), "r.dat            32/32            Browse");
    EXPECT_TRUE(LeftoverTemps().empty());
    faultHook = nullptr;
    onWrite = nullptr;
  }
}

// A DataFile whose lines end in LF keeps LF through all of it: the lines
// another program appends during a rewrite, and the rewrite that drops the
// bytes 26 in front of its lines before an F8.
TEST_F(SameMomentTest, AnLfDataFileKeepsLfBesideOtherPrograms) {
  const std::string lfHeader = DefaultLfHeader();
  {
    SCOPED_TRACE("lines appended during a delete");
    Open(lfHeader + "a\nb\nc\n");
    faultHook = [this, done = false](FileOp op, const std::string& path) mutable {
      if (!done && op == FileOp::Sync && path.find("orbdex.tmp") != std::string::npos) {
        done = true;
        for (const char* line : {"x1\n", "x2\n"}) {
          std::FILE* f = std::fopen(Path("r.dat").c_str(), "ab");
          std::fputs(line, f);
          std::fclose(f);
        }
      }
      return 0;
    };
    Run(Keys().Right().F(7).Enter().F(10));
    faultHook = nullptr;
    EXPECT_EQ(Data(), lfHeader + "a\nc\nx1\nx2\n");
  }
  {
    SCOPED_TRACE("F8 behind a Ctrl-Z with lines after it");
    Open(lfHeader + "a\x1A" + "theirs\n");
    Run(Keys().F(8).Mark("added").F(10));
    EXPECT_EQ(Data(), lfHeader + "a\ntheirs\n" + RecordLine(FieldValues{}) + "\n");
    EXPECT_EQ(Row(At("added"), 1), "r.dat            3/3              Browse");
  }
}

// A failed append is cut back only while nothing stands behind it: with
// another program's lines behind ours, ours stays (theirs are never cut),
// and the fatal report says so.
TEST_F(SameMomentTest, AFailedAppendIsCutBackOnlyWhileNothingStandsBehindIt) {
  for (bool others : {false, true}) {
    SCOPED_TRACE(others ? "another program appended behind it" : "nothing behind it");
    Open(DataFileBytes({Rec10({"r1"})}));
    // The pause point: the flush of our line, which then fails.
    faultHook = [&](FileOp op, const std::string& path) {
      if (op != FileOp::Sync || path.find("r.dat") == std::string::npos) return 0;
      if (others) ShellAppends(Path("r.dat"), "o", 5);
      return EIO;
    };
    EXPECT_EQ(Run(Keys().F(8).Mark("fatal").Esc()), 162);
    faultHook = nullptr;
    EXPECT_EQ(Row(At("fatal"), 1), "Fatal 162:Other-Press <ESC>");
    if (others) {
      EXPECT_EQ(Data(), DataFileBytes({Rec10({"r1"}), Repeat(0xFE, 9)}) + Appended("o", 5));
      EXPECT_EQ(Row(At("fatal"), 2), "The new record stays in the file");
      Count("o", 5);
    } else {
      EXPECT_EQ(Data(), DataFileBytes({Rec10({"r1"})}));
      EXPECT_EQ(Row(At("fatal"), 2).find("record stays"), std::string::npos);
    }
  }
}

// Another program that replaces the file, or changes it in place, while a
// rewrite copies it: the copy is not put in its place. A delete is not
// carried out, an edit is appended to their file as a new record, a new
// layout goes over their file; the file is read anew.
TEST_F(SameMomentTest, AFileReplacedDuringARewriteIsNotOverwritten) {
  const std::string theirs = DataFileBytes({Rec10({"t1"}), Rec10({"t2"}), Rec10({"t3"})});
  const struct {
    const char* name;
    Keys keys;
    std::string after;  // what the DataFile holds then
  } commands[] = {
      {"delete", Keys().Right().F(7).Enter(), theirs},
      {"edit save", Keys().Right().F(9).End().Text("e").F(2), theirs + Rec10({"r2e"}) + "\r\n"},
  };
  const struct {
    const char* name;
    void (*change)(const std::string& path, const std::string& theirs);
  } changes[] = {
      {"an editor saves a new file in its place",
       [](const std::string& path, const std::string& bytes) {
         std::FILE* f = std::fopen((path + ".new").c_str(), "wb");
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
         std::rename((path + ".new").c_str(), path.c_str());
       }},
      {"it is cut short in place",
       [](const std::string& path, const std::string& bytes) {
         std::FILE* f = std::fopen(path.c_str(), "wb");
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
       }},
  };
  for (const auto& c : commands) {
    for (const auto& ch : changes) {
      SCOPED_TRACE(std::string(c.name) + ", " + ch.name);
      Open(Big());
      faultHook = [&, done = false](FileOp op, const std::string& path) mutable {
        if (!done && op == FileOp::Write && path.find("orbdex.tmp") != std::string::npos) {
          done = true;
          ch.change(Path("r.dat"), theirs);
        }
        return 0;
      };
      WatchRow1();
      Run(Keys(c.keys).Mark("after").F(10));
      faultHook = nullptr;
      onWrite = nullptr;
      EXPECT_EQ(Data(), c.after);
      EXPECT_TRUE(Seen(kReadAnew));
      EXPECT_TRUE(LeftoverTemps().empty());
    }
  }
}

// Another program that changes a value in place without changing the
// file's size (an editor writing into the file, a script's dd conv=notrunc)
// while a rewrite copies it, or right after the copy: only the modification
// time tells, and the copy is not put in its place. A delete is not carried
// out, an edit is appended to their file, a new layout goes over their file,
// a sort stops; the file is read anew and their value stays.
TEST_F(SameMomentTest, AValueChangedInPlaceAtTheSameSizeDuringARewriteStays) {
  std::string theirs = Big();
  const std::size_t at = DefaultHeader().size();  // "r1", the first record's value
  ASSERT_EQ(theirs.substr(at, 2), "r1");
  theirs.replace(at, 2, "c1");
  std::vector<std::string> sorted = {Rec10({"c1"}), Rec10({"r2"}), Rec10({"r3"})};
  for (const std::string& f : Fillers()) sorted.push_back(f);
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::string(FieldOf(a, 2)) < std::string(FieldOf(b, 2));
  });
  ASSERT_NE(DataFileBytes(sorted), theirs) << "the sort must move records for the case to tell";
  const struct {
    const char* name;
    Keys keys;
    const char* temp;
    std::string after;  // what the DataFile holds then
  } commands[] = {
      {"delete", Keys().Right().F(7).Enter(), "orbdex.tmp", theirs},
      {"edit save", Keys().Right().F(9).End().Text("e").F(2), "orbdex.tmp", theirs + Rec10({"r2e"}) + "\r\n"},
      {"leaving Layout", Keys().F(2).F(10), "orbdex.tmp", theirs},
      {"sort", Keys().F(6).F(6).Down().Enter(), "obsort.tmp", theirs},
  };
  const struct {
    const char* name;
    FileOp op;
  } pauses[] = {{"in mid-copy", FileOp::Write}, {"after the copy", FileOp::Sync}};
  for (const auto& c : commands) {
    for (const auto& p : pauses) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      Open(Big());
      // Last written an hour ago: the change in place gets a modification
      // time of its own whatever the clock's grain.
      const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, Path("r.dat").c_str(), anHourAgo, 0), 0);
      const std::string path = Path("r.dat");
      bool changed = false;
      faultHook = [&](FileOp op, const std::string& file) {
        if (!changed && op == p.op && file.find(c.temp) != std::string::npos) {
          changed = true;
          const int fd = ::open(path.c_str(), O_WRONLY);
          EXPECT_EQ(::pwrite(fd, "c1", 2, static_cast<off_t>(at)), 2);
          ::close(fd);
        }
        return 0;
      };
      WatchRow1();
      Run(Keys(c.keys).Mark("after").F(10));
      faultHook = nullptr;
      onWrite = nullptr;
      ASSERT_TRUE(changed) << "the pause point was never reached";
      EXPECT_TRUE(Data() == c.after) << "the other program's value was overwritten";
      EXPECT_EQ(Data().substr(at, 2), "c1");
      EXPECT_TRUE(Seen(kReadAnew));
      EXPECT_TRUE(LeftoverTemps().empty());
    }
  }
}

// The new-file question: the file's lock is taken after the answer and
// before anything is emptied, so a second program that opened the file
// while the question waited keeps it, whole (Error 5).
TEST_F(SameMomentTest, ASecondProgramOpeningDuringTheConsentQuestionKeepsTheFile) {
  const std::string theirs = DataFileBytes({Rec10({"theirs"}), Rec10({"more"})});
  const struct {
    const char* name;
    Keys keys;  // up to the question
  } questions[] = {
      {"F3", Keys().F(3).Text("b.dat").Enter()},
      {"Import F5", Keys().F(5).F(5).Text("in.txt").Enter().Text("b.dat").Enter()},
  };
  for (const auto& q : questions) {
    SCOPED_TRACE(q.name);
    Open(DataFileBytes({Rec10({"r1"})}));
    WriteFile("b.dat", theirs);
    WriteFile("in.txt", "a\tb\r\n");
    // The second program: a process of its own that opens b.dat and holds
    // its lock, started while the question waits.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t holder = -1;
    const std::string path = Path("b.dat");
    int asked = -1;
    betweenKeys = [&](int n) {
      if (asked >= 0 || console().RowText(1).rfind("Confirm: Replace", 0) != 0) return;
      asked = n;
      holder = ::fork();
      if (holder == 0) {
        DriveMap d;
        FileSystem fs(d, "/");
        DataFileLock lock(fs);
        char c = lock.Take(path) ? 1 : 0;
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        // Released when the parent writes, or when it closes the pipe.
        ssize_t got = ::read(go[0], &c, 1);
        ::_exit(got < 0 ? 1 : 0);
      }
      char c = 0;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ASSERT_EQ(c, 1);
    };
    Run(Keys(q.keys).Text("y").Enter().Mark("answer").Esc().F(10).Esc().F(10).Esc());
    betweenKeys = nullptr;
    char c = 0;
    EXPECT_EQ(::write(go[1], &c, 1), 1);
    if (holder > 0) ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    ASSERT_GE(asked, 0) << "the question was never asked";
    EXPECT_EQ(Row(At("answer"), 1), kRefused);
    EXPECT_EQ(ReadFile("b.dat"), theirs);
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

// Every command that replaces the DataFile leaves it locked: a second
// program that tries it right after is refused. (The lock passes to each
// new file without a gap, the new file's lock from its creation on.)
TEST_F(SameMomentTest, EveryCommandThatReplacesTheFileKeepsItLocked) {
  const struct {
    const char* name;
    std::string bytes;
    Keys keys;
  } commands[] = {
      {"delete", DataFileBytes({Rec10({"a"}), Rec10({"b"})}), Keys().F(7).Enter()},
      {"edit save", DataFileBytes({Rec10({"a"}), Rec10({"b"})}), Keys().F(9).Text("e").F(2)},
      {"leaving Layout", DataFileBytes({Rec10({"a"})}), Keys().F(2).F(10)},
      {"sort", DataFileBytes({Rec10({"b"}), Rec10({"a"})}), Keys().F(6).F(6).Enter()},
      {"F8 behind a Ctrl-Z with lines after it",
       DataFileBytes({Rec10({"a"})}) + "\x1A" + Rec10({"b"}) + "\r\n", Keys().F(8)},
      {"F3 over the open file", DataFileBytes({Rec10({"a"})}),
       Keys().F(3).Text("r.dat").Enter().Text("y").Enter()},
      {"F3, a new name", DataFileBytes({Rec10({"a"})}), Keys().F(3).Text("n.dat").Enter()},
      {"Import F5 over the open file", DataFileBytes({Rec10({"a"})}),
       Keys().F(5).F(5).Text("in.txt").Enter().Text("r.dat").Enter().Text("y").Enter()},
      {"Import F5, a new name", DataFileBytes({Rec10({"a"})}),
       Keys().F(5).F(5).Text("in.txt").Enter().Text("n.dat").Enter()},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    Open(c.bytes);
    WriteFile("in.txt", "x\ty\r\n");
    std::remove(Path("n.dat").c_str());
    Run(Keys(c.keys).Mark("done").F(10));
    const std::string name = state().dataFileName.str();
    ASSERT_NE(Row(At("done"), 1), kRefused);
    // The second program, in a process of its own.
    ChildResult r = InChild([&] {
      WriteEnv(name);
      Run(Keys().Mark("start").Esc().Esc().F(10));
      return Row(At("start"), 1);
    });
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.out, kRefused) << "the second program opened " << name;
  }
}

}  // namespace
}  // namespace orbdex::test
