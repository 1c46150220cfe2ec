#include "harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
    std::system(("mkdir -p " + d + "/C/_DAT").c_str());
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
  App app{console, files};

  int Run(const Keys& keys, bool checkRecords = true) {
    std::ofstream(Folder() + "/C/_DAT/ORBDEX.ENV", std::ios::binary | std::ios::trunc)
        << "t\r\nf.dat\r\nf.hlp\r\n";
    frontEnd.Push(keys);
    frontEnd.keepSnapshots = false;
    int checks = 0;
    frontEnd.onKey = [&] {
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

Keys KeysFrom(const std::uint8_t* data, std::size_t size) {
  // Keys that ask for no file names: nothing is made outside the folder.
  // (Not F1, F3, F4 or F5: Browse mode would ask for a file's name there.)
  static const unsigned char ext[] = {15, 60, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 83};
  Keys k;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char b = data[i];
    // A 0 would make the next byte a scan code of any key at all.
    if (b == 0) continue;
    if (b < 0x80)
      k.Char(b);
    else
      k.Ext(ext[b % sizeof ext]);
  }
  return k;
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

void WholeProgram(const std::uint8_t* data, std::size_t size) {
  // The first bytes make the records, the rest are keys.
  std::size_t split = size ? std::min<std::size_t>(data[0], size - 1) + 1 : 0;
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
  Program p;
  Keys keys = KeysFrom(data + split, size - split);
  // Back to Browse mode from anywhere, and quit.
  keys.Esc().Esc().F(2).Esc().F(2).Esc().F(10).Esc();
  int code = p.Run(keys);
  if (code == 0) CheckWellFormed(Read("f.dat"), p.app.state.recordCount);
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
