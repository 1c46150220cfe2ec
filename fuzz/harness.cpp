#include "harness.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/exit.h"
#include "shell/shell.h"
#include "store/datafile.h"
#include "support/headless.h"

namespace orbdex::fuzz {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// One folder for the whole process: drive C with its _DAT, and the files.
const std::string& Folder() {
  static const std::string dir = [] {
    // In memory where there is a tmpfs: the program flushes every file it
    // writes, which a disk makes slow.
    std::string tmpl =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/orbdex-fuzz-XXXXXX" : "/tmp/orbdex-fuzz-XXXXXX";
    std::string d = ::mkdtemp(tmpl.data());
    ::mkdir((d + "/C").c_str(), 0700);
    ::mkdir((d + "/C/_DAT").c_str(), 0700);
    return d;
  }();
  return dir;
}

void Write(const std::string& name, const std::string& bytes) {
  std::ofstream(Folder() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& name) {
  std::ifstream in(Folder() + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program on the folder, with these keys, its invariants checked at
// every key it asks for.
struct Program {
  HeadlessFrontEnd frontEnd;
  Console console{frontEnd};
  FileSystem files{[] {
                     DriveMap d;
                     d.roots[2] = Folder() + "/C";
                     return d;
                   }(),
                   Folder()};
  App app{console, files, ProgramModes()};

  // `between` runs each time a key is asked for, before the checks.
  int Run(const Keys& keys, bool checkRecords = true, const std::function<void()>& between = nullptr) {
    std::ofstream(Folder() + "/C/_DAT/ORBDEX.ENV", std::ios::binary | std::ios::trunc)
        << "t\r\nf.dat\r\nf.hlp\r\n";
    frontEnd.Push(keys);
    frontEnd.keepSnapshots = false;
    int checks = 0;
    frontEnd.onKey = [&] {
      if (between) between();
      const AppState& st = app.state;
      ++checks;
      Check(st.currentField >= 1 && st.currentField <= 10, "current field in 1..10");
      if (checkRecords && st.mode == Mode::Browse && st.recordCount >= 1)
        Check(st.currentRecord >= 1 && st.currentRecord <= st.recordCount, "current record in range");
    };
    return RunProgram(app);
  }
};

// A DataFile the program wrote: ten layout lines, then records of exactly
// nine separators, as many as `records`.
void CheckWellFormed(const std::string& bytes, long long records) {
  long long lines = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    Check(end != std::string::npos, "every line ends with CR LF");
    std::string line = bytes.substr(at, end - at);
    Check(line.find('\r') == std::string::npos && line.find('\x1A') == std::string::npos,
          "no CR or 26 in a line");
    ++lines;
    if (lines > 10) Check(std::count(line.begin(), line.end(), '\xFE') == 9, "nine separators in a record");
    at = end + 2;
  }
  Check(lines >= 10, "a LayoutHeader");
  if (records >= 0) Check(lines - 10 == records, "the record count");
}

}  // namespace

void DataFileReader(const std::uint8_t* data, std::size_t size) {
  Write("f.dat", std::string(reinterpret_cast<const char*>(data), size));
  Program p;
  // Moves in every direction, then quit (or a new file, when it is none).
  p.Run(Keys().End().Left().Home().Right().Tab().ShiftTab().End().Home().F(10).Text("n.dat").Enter().F(10));
}

void LayoutNumber(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int16_t v = ReadLayoutNumber(text);
  // Plain decimals within range read as themselves.
  if (!text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == std::string_view::npos)
    Check(v == static_cast<std::int16_t>(std::stoi(std::string(text))), "a plain decimal reads as itself");
}

// An import of the bytes into a new DataFile, which must be well formed.
void ImportInto(const std::uint8_t* data, std::size_t size, const std::string& source, const Keys& how) {
  Write("f.dat", DataFileBytesForFuzz());
  Write(source, std::string(reinterpret_cast<const char*>(data), size));
  std::remove((Folder() + "/out.dat").c_str());  // a new file each time: no question to replace it
  Program p;
  Keys keys = how;
  p.Run(keys.Text(source).Enter().Text("out.dat").Enter().F(10));
  CheckWellFormed(Read("out.dat"), p.app.state.recordCount);
}

void PhoneBookImport(const std::uint8_t* data, std::size_t size) {
  ImportInto(data, size, "in.pbk", Keys().F(5).F(9));
}

void TabImport(const std::uint8_t* data, std::size_t size) {
  ImportInto(data, size, "in.txt", Keys().F(5).F(5));
}

void HelpFileReader(const std::uint8_t* data, std::size_t size) {
  Write("f.dat", DataFileBytesForFuzz());
  Write("f.hlp", std::string(reinterpret_cast<const char*>(data), size));
  Program p;
  p.Run(Keys().F(1).F(7).F(7).F(5).F(1).F(7).F(5).Esc().F(6).F(1).F(7).Esc().F(2).F(1).Down().Esc().Esc().F(
      10));
}

namespace {

namespace fsys = std::filesystem;

// Every input starts from the same folder: only drive C's _DAT, empty.
void ClearFolder() {
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(Folder(), ec)) {
    if (e.path().filename() == "C") continue;
    fsys::permissions(e.path(), fsys::perms::owner_all, fsys::perm_options::add, ec);
    fsys::remove_all(e.path(), ec);
  }
  for (const auto& e : fsys::directory_iterator(Folder() + "/C/_DAT", ec)) fsys::remove_all(e.path(), ec);
}

std::string Normal(const std::string& path) {
  return fsys::path(path).lexically_normal().string();
}

// The program may touch nothing outside the folder, whatever names it is
// given.
bool Inside(const std::string& path) {
  return Normal(path).rfind(Folder() + "/", 0) == 0;
}

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a file by the reading rule: every CR ends a line (an LF
// right after it belongs to the line end), a byte 26 ends the file.
std::vector<std::string_view> LinesOf(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t cr = bytes.find('\r', at);
    if (cr == std::string_view::npos) cr = bytes.size();
    lines.push_back(bytes.substr(at, cr - at));
    at = cr + 1;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

bool HasLine(const std::string& bytes, const std::string& line) {
  for (std::string_view l : LinesOf(bytes))
    if (l == line) return true;
  return false;
}

long long& ChangesMade() {
  static long long n = 0;
  return n;
}

// Another program working on f.dat between the keys: a script appending,
// an editor saving, a sync tool cutting it short or deleting it, a chmod.
// The lines it wrote must all stay, but for the record the user deletes
// or edits, and but for a file the user replaces as a whole.
struct OtherProgram {
  std::string path = Folder() + "/f.dat";
  std::vector<std::string> owed;  // its lines that the file must still hold
  int serial = 0;
  bool acted = false;
  std::int64_t editing = 0;  // the record Edit mode was entered on (a save moves it)

  // Called at every key asked for.
  void Watch(const AppState& st) {
    if (st.mode != Mode::Edit)
      editing = 0;
    else if (editing == 0)
      editing = st.currentRecord;
  }

  std::string NewLine() { return "other " + std::to_string(++serial) + std::string(9, '\xFE'); }
  // Its own change took these away: no longer owed.
  void Settle() {
    const std::string now = ReadPath(path);
    std::erase_if(owed, [&](const std::string& l) { return !HasLine(now, l); });
  }

  void Act(unsigned what) {
    acted = true;
    ++ChangesMade();
    const std::string now = ReadPath(path);
    std::error_code ec;
    switch (what) {
      case 6:
      case 7:  // cut short: by half, or inside the last line end
        fsys::resize_file(path,
                          what == 6 ? now.size() / 2 : now.size() - std::min<std::size_t>(now.size(), 3), ec);
        Settle();
        break;
      case 8:
      case 9: {  // an editor saves it anew, a line added (and the first record gone)
        std::vector<std::string_view> lines = LinesOf(now);
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i)
          if (!(what == 9 && i == 10)) bytes += std::string(lines[i]) + "\r\n";
        std::string line = NewLine();
        bytes += line + "\r\n";
        std::ofstream(Folder() + "/editor.tmp", std::ios::binary | std::ios::trunc) << bytes;
        fsys::rename(Folder() + "/editor.tmp", path, ec);
        owed.push_back(line);
        Settle();
        break;
      }
      case 10:  // deleted
        fsys::remove(path, ec);
        owed.clear();
        break;
      case 11: fsys::permissions(path, fsys::perms(0444), ec); break;
      case 12: fsys::permissions(path, fsys::perms(0644), ec); break;
      default: {  // a line appended, after a line end of its own where none is
        std::string line = NewLine();
        bool ended = now.empty() || now.back() == '\n' || now.back() == '\r';
        std::ofstream(path, std::ios::binary | std::ios::app) << (ended ? "" : "\r\n") << line << "\r\n";
        owed.push_back(line);
        Settle();
        break;
      }
    }
  }

  // The program is about to put `temp` in the place of f.dat: every owed
  // line must be in it, but for the record being deleted or edited, or all
  // of them when the user replaces the file by an import.
  void CheckReplacement(const std::string& temp, bool sort, const AppState& st) {
    if (st.mode == Mode::Import) {
      owed.clear();
      return;
    }
    const std::string before = ReadPath(path), after = ReadPath(temp);
    std::vector<std::string_view> lines = LinesOf(before);
    Check(lines.size() >= 10, "a file that is no DataFile (fewer than ten lines) is never written anew");
    // Lines that stand where the LayoutHeader is are layout lines to every
    // reader: a save puts its layout over them.
    std::erase_if(owed, [&](const std::string& l) {
      return std::find(lines.begin(), lines.begin() + 10, l) != lines.begin() + 10 &&
             std::find(lines.begin() + 10, lines.end(), l) == lines.end();
    });
    std::vector<std::string> missing;
    for (const std::string& l : owed)
      if (!HasLine(after, l)) missing.push_back(l);
    if (missing.empty()) return;
    // The one line a delete or an edit drops: the record shown when F7 was
    // answered, or the one Edit mode was entered on.
    const std::int64_t record = st.mode == Mode::Edit ? editing : st.currentRecord;
    const std::size_t at = static_cast<std::size_t>(9 + record);
    Check(!sort && (st.mode == Mode::Browse || st.mode == Mode::Edit) && missing.size() == 1 && record >= 1 &&
              at < lines.size() && lines[at] == missing[0],
          "a save keeps every line another program wrote, but the record deleted or edited");
    std::erase(owed, missing[0]);
  }
};

// The keys and the other program's changes of one input. Bytes 1-127 are
// typed; 0x80-0x9C are the extended keys and interrupts of every mode;
// 0xA0-0xAF are the other program's changes before the next key;
// 0xB0-0xFE are typed; 0xFF types the byte after it, whatever it is.
struct Script {
  Keys keys;
  std::vector<std::pair<std::size_t, unsigned>> changes;  // (keys left when due, what)
};

Script ScriptFrom(const std::uint8_t* data, std::size_t size) {
  static const unsigned char ext[] = {59, 60,  61,  62, 63, 64, 65, 66, 67, 68,  // F1-F10
                                      71, 72,  73,  75, 77, 79, 80, 81, 82, 83,  // Home .. Del
                                      15, 133, 134, 30, 16, 45};                 // Shift-Tab, F11, F12, Alt
  Script s;
  std::vector<std::pair<std::size_t, unsigned>> at;  // (keys before, what)
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char b = data[i];
    if (b == 0) continue;  // no key is a 0: it would make any byte after it a scan code
    if (b < 0x80 || (b >= 0xB0 && b < 0xFF)) {
      s.keys.Char(b);
    } else if (b == 0xFF) {
      if (++i < size && data[i] != 0)
        s.keys.Char(data[i]);
      else
        continue;
    } else if (b < 0x80 + sizeof ext) {
      s.keys.Ext(ext[b - 0x80]);
    } else if (b == 0x9A) {
      s.keys.Break();
    } else if (b == 0x9B) {
      s.keys.HangUp();
    } else if (b == 0x9C) {
      s.keys.Terminate();
    } else if (b >= 0xA0) {
      at.push_back({count, b - 0xA0u});
      continue;
    } else {
      continue;
    }
    ++count;
  }
  // Back to Browse mode from anywhere, and quit.
  s.keys.Esc().Esc().F(2).Esc().F(2).Esc().F(10).Esc();
  const std::size_t total = s.keys.entries().size();
  for (const auto& [before, what] : at) s.changes.push_back({total - before, what});
  return s;
}

}  // namespace

void WholeProgram(const std::uint8_t* data, std::size_t size) {
  ClearFolder();
  // The first byte: how many bytes make the records (and, with its top bit,
  // no HelpFile); the rest are keys and changes.
  std::size_t split = size ? std::min<std::size_t>(data[0] & 0x7F, size - 1) + 1 : 0;
  std::string file = DataFileBytesForFuzz(0);
  for (std::size_t i = 1, n = 0; i < split; ++n) {
    std::string rec;
    for (int k = 0; k < 10; ++k) {
      if (k) rec += '\xFE';
      for (std::size_t j = 0; i < split && j < static_cast<std::size_t>(data[i] % 8); ++j, ++i) {
        unsigned char b = data[i];
        rec += b == 13 || b == 26 || b == 254 ? 'x' : static_cast<char>(b);
      }
      if (i < split) ++i;
    }
    file += rec + "\r\n";
  }
  Write("f.dat", file);
  // Files to import and a HelpFile, for names typed at the prompts.
  Write("in.txt", "t1\tv1\r\nt2\tv2\r\n");
  Write("in.pbk", std::string("HEADR\x01\x0B\x00\x04\x03\x00\x00name123\x00", 19));
  if (!(size && (data[0] & 0x80)))
    Write("f.hlp", "Browse\r\nB1\r\n\xFE\r\nLayout\r\nL1\r\n\xFE\r\nEdit\r\nE1\r\n\xFE\r\nUtil\r\nU1\r\n");
  Program p;
  Script script = ScriptFrom(data + split, size - split);
  OtherProgram other;
  std::size_t next = 0;
  // At every key asked for: the other program's changes that are due.
  auto changes = [&] {
    other.Watch(p.app.state);
    while (next < script.changes.size() && p.frontEnd.keysLeft() <= script.changes[next].first)
      other.Act(script.changes[next++].second);
  };
  // A new file is about to take its name (its rename follows): no
  // rewrite of f.dat, and where it replaces f.dat nothing of the old file
  // is owed to it.
  bool madeAnew = false;
  p.files.faultHook = [&](FileOp op, const std::string& path) -> int {
    if (!Inside(path)) return EACCES;
    const std::string base = path.substr(path.rfind('/') + 1);
    if (op == FileOp::Create) {
      // A save's temporary file is made first; the name itself is made
      // (or replaced) right before the rename.
      madeAnew = base.rfind(std::string(kRewriteTempName) + ".", 0) != 0 &&
                 base.rfind(std::string(kSortTempName) + ".", 0) != 0 && base.rfind("ORBDEX.ENV.", 0) != 0;
      // Replaced by a new DataFile: the user said so.
      if (madeAnew && Normal(path) == Normal(other.path)) other.owed.clear();
    } else if (op == FileOp::Rename && std::exchange(madeAnew, false)) {
    } else if (op == FileOp::Rename) {
      const bool sort = base.rfind(kSortTempName, 0) == 0;
      std::string target;
      if ((sort || base.rfind(kRewriteTempName, 0) == 0) &&
          p.files.Resolve(p.app.state.dataFileName.str(), &target) == 0 &&
          Normal(target) == Normal(other.path))
        other.CheckReplacement(path, sort, p.app.state);
    }
    return 0;
  };
  int code = p.Run(script.keys, true, changes);
  // Every line the other program is owed is in the file.
  const std::string now = ReadPath(other.path);
  for (const std::string& l : other.owed) Check(HasLine(now, l), "no line another program wrote is lost");
  std::string open;
  if (code == 0 && !other.acted && p.files.Resolve(p.app.state.dataFileName.str(), &open) == 0 &&
      Normal(open) == Normal(other.path))
    CheckWellFormed(now, p.app.state.recordCount);
  ClearFolder();
}

long long ExternalChangesMade() {
  return ChangesMade();
}

std::string DataFileBytesForFuzz(int records) {
  std::string s;
  for (int k = 1; k <= 10; ++k)
    s += "10\xFE" + std::to_string(k + 3) +
         "\xFE"
         "1\xFE" +
         std::to_string(k + 3) +
         "\xFE"
         "F" +
         std::to_string(k) + ":\r\n";
  for (int i = 0; i < records; ++i) s += "r" + std::to_string(i) + std::string(9, '\xFE') + "\r\n";
  return s;
}

}  // namespace orbdex::fuzz
