/*
 * Builds the bytes and folders a test needs, then runs the program on them with scripted keys.
 * SetUp makes a temporary root with a drive C and a work folder, the Write methods fill it, and
 * Run builds a new front end, console, file system and App. These objects outlive Run, so a test
 * can look at them afterwards, until the next Run replaces them. Hooks such as onWrite and
 * betweenKeys must be set before Run, which hands them on. StartHolder and EndHolder run the same
 * program in a second process, stopped at its first key request.
 */
#include "support/program.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/in_child.h"

namespace orbdex::test {

namespace fs = std::filesystem;

const char* const kBrowseRow15 = "  Layout   Open..  Util.. NewRec   Quit";
const char* const kBrowseRow16 = "Help   New..  Import..DelRec  EditFld";

std::string Repeat(unsigned char c, int n) {
  return std::string(static_cast<std::size_t>(n), static_cast<char>(c));
}

std::string RightTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string PhoneBookHeader() {
  std::string h = Rec({"9", "3", "1", "3", "Name:"}) + "\r\n" + Rec({"9", "4", "1", "4", "Number:"}) +
                  "\r\n" + Rec({"1", "6", "1", "5", "Address:"}) + "\r\n";
  // The seven lines after the named ones have an empty last value: k = 4 gives 1, 7, 1, 7 and k =
  // 10 gives 1, 13, 1, 13.
  for (int k = 4; k <= 10; ++k)
    h += Rec({"1", std::to_string(k + 3), "1", std::to_string(k + 3), ""}) + "\r\n";
  return h;
}

// Low byte first: 300 (0x012C) becomes 2C 01. Bits above the sixteenth are dropped.
std::string Le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

std::string PhoneBookEntry(const std::string& name, const std::string& number, const std::string& address,
                           int extra, int lengthDelta) {
  // The length counts the four bytes of the text lengths, the texts and the extra bytes, but not
  // the leading 01 or itself. "Ann", "12" and an empty address give 4 + 3 + 2 + 0 = 9. A
  // lengthDelta other than 0 makes the stated length disagree with the bytes that follow.
  unsigned length =
      static_cast<unsigned>(4 + name.size() + number.size() + address.size()) + extra + lengthDelta;
  return "\x01" + Le16(length) + static_cast<char>(name.size()) + static_cast<char>(number.size()) +
         Le16(static_cast<unsigned>(address.size())) + name + number + address +
         std::string(static_cast<std::size_t>(extra), 'X');
}

std::string Rec(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line.push_back('\xFE');
    line += values[i];
  }
  return line;
}

std::string Rec10(std::vector<std::string> values) {
  // Pads with empty values or cuts to ten, so {"r1"} becomes r1 and nine FE bytes.
  values.resize(10);
  return Rec(values);
}

std::string DefaultLfHeader() {
  std::string h;
  for (char c : DefaultHeader())
    if (c != '\r') h.push_back(c);
  return h;
}

// A CR ends a line and takes an LF right after it along, while an LF alone stays in the line.
// Reading stops at the first 1A byte. "a\r\rb" gives a, an empty line and b.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(bytes[i]);
      open = true;
    }
  }
  // Only bytes after the last CR make a further line, so "a\r\n" is one line, not two.
  if (open) lines.push_back(line);
  return lines;
}

std::string DefaultHeader() {
  std::string h;
  for (int k = 1; k <= 10; ++k) {
    // The extra space before one-digit numbers keeps the names equally long, as in "Field 1:" and
    // "Field10:".
    std::string name = "Field" + std::string(k < 10 ? " " : "") + std::to_string(k) + ":";
    h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3), name}) + "\r\n";
  }
  return h;
}

std::string DataFileBytes(const std::vector<std::string>& records) {
  std::string s = DefaultHeader();
  for (const auto& r : records) s += r + "\r\n";
  return s;
}

std::string BodyLine() {
  // 13 + 13 + 14 bytes make a row of 40.
  return Repeat(0xCD, 13) + " Orbdex V1.0 " + Repeat(0xCD, 14);
}

void ProgramTest::SetUp() {
  char tmpl[] = "/tmp/orbdex-test-XXXXXX";
  root_ = ::mkdtemp(tmpl);
  driveC_ = root_ + "/C";
  work_ = root_ + "/work";
  fs::create_directories(driveC_ + "/_DAT");
  fs::create_directories(work_);
}

void ProgramTest::TearDown() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string ProgramTest::Path(const std::string& name) const {
  return name[0] == '/' ? name : work_ + "/" + name;
}

std::vector<std::string> ProgramTest::LeftoverTemps(const std::string& folder) const {
  std::vector<std::string> found;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(folder.empty() ? work_ : Path(folder), ec)) {
    std::string name = e.path().filename().string();
    for (const char* prefix : {"orbdex.tmp", "obsort.tmp", "ORBDEX.ENV."})
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

void ProgramTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string ProgramTest::ReadFile(const std::string& name) const {
  // A file that is missing reads as an empty string, so use Exists to tell it from an empty one.
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ProgramTest::Exists(const std::string& name) const {
  return fs::exists(Path(name));
}

void ProgramTest::WriteEnv(const std::string& dataFile, const std::string& helpFile) const {
  WriteFile(EnvPath(), "Orbdex V1.0 notice\r\n" + dataFile + "\r\n" + helpFile + "\r\n");
}

void ProgramTest::RemoveDat() const {
  fs::remove_all(driveC_ + "/_DAT");
}

int ProgramTest::Run(const Keys& keys) {
  // The old App goes first, because it was built on the console and file system replaced below.
  app_.reset();
  frontEnd_ = std::make_unique<HeadlessFrontEnd>();
  frontEnd_->Push(keys);
  frontEnd_->onWrite = onWrite;
  // The count starts at 0 in each Run, and call 0 comes before the first key is handed out.
  if (betweenKeys) frontEnd_->onKey = [this, n = 0]() mutable { betweenKeys(n++); };
  console_ = std::make_unique<Console>(*frontEnd_);
  files_ = std::make_unique<FileSystem>(Drives(), work_);
  files_->faultHook = faultHook;
  files_->helpFallbacks = helpFallbacks;
  app_ = std::make_unique<App>(*console_, *files_, ProgramModes());
  return RunProgram(*app_);
}

DriveMap ProgramTest::Drives() const {
  DriveMap drives;
  drives.roots[2] = driveC_;
  return drives;
}

// Returns once the child has reached its first key request, where it waits with its App alive for
// the go byte. The child exits with 3 when setup fails, 4 when a pipe fails, and otherwise with
// the result of Run.
ProgramTest::Holder ProgramTest::StartHolder(const Keys& keys, const std::function<bool()>& setup,
                                             const std::string& dataFile) {
  int ready[2], go[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(go), 0);
  WriteEnv(dataFile);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    ::close(ready[0]);
    ::close(go[1]);
    if (!setup()) ::_exit(3);
    betweenKeys = [&](int n) {
      char c = 1;
      if (n == 0 && (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)) ::_exit(4);
    };
    ::_exit(Run(keys));
  }
  ::close(ready[1]);
  ::close(go[0]);
  Holder h{pid, ready[0], go[1]};
  EXPECT_TRUE(ByteWithin(h.ready, 10000)) << "the holder did not start";
  return h;
}

// With signal 0 the holder gets its go byte and plays the rest of its keys; otherwise it is sent
// the signal. The result is the raw wait status, to be read with WIFEXITED and the like. Call it
// once for a holder, as it closes both pipe ends.
int ProgramTest::EndHolder(Holder& h, int signal) {
  char c = 1;
  if (signal)
    ::kill(h.pid, signal);
  else
    EXPECT_EQ(::write(h.go, &c, 1), 1);
  int status = 0;
  ::waitpid(h.pid, &status, 0);
  ::close(h.ready);
  ::close(h.go);
  return status;
}

void ProgramTest::WatchRow1() {
  row1Seen.clear();
  onWrite = [this](const Console& con) {
    std::string row = RightTrim(con.RowText(1));
    // Only changes are kept: writes that show A, A, B, A leave A, B, A.
    if (row1Seen.empty() || row1Seen.back() != row) row1Seen.push_back(row);
  };
}

std::vector<std::string> ProgramTest::Screen() const {
  std::vector<std::string> rows;
  for (int y = 1; y <= 16; ++y) rows.push_back(Row(y));
  return rows;
}

}  // namespace orbdex::test
