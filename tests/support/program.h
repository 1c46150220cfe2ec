#pragma once
// Runs the whole program headless: a scripted key queue in, the console and
// the files of a temporary folder out.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/text_file.h"
#include "screen/app.h"
#include "shell/shell.h"
#include "support/headless.h"

namespace orbdex::test {

// Bytes of a DataFile: the DefaultLayout header, then these record lines.
std::string DefaultHeader();
// The same LayoutHeader with LF line ends.
std::string DefaultLfHeader();
// The lines of a file by the CR rule, written out a byte at a time: every
// CR ends a line (an LF right after it belongs to the line end), a byte 26
// ends the text, bytes after the last line end are a line. The tests'
// reference for the readers.
std::vector<std::string> ReferenceLines(const std::string& bytes);
std::string DataFileBytes(const std::vector<std::string>& records);
std::string Rec(const std::vector<std::string>& values);  // values joined by 254
std::string Rec10(std::vector<std::string> values);       // the same, always ten values
std::string Repeat(unsigned char c, int n);
// PhoneBook files: the DataFile header an import of one gets, a 16-bit
// little-endian count, and one entry (type 1, the counts and texts; `extra`
// bytes of its own, and an entry length off by `lengthDelta`).
std::string PhoneBookHeader();
std::string Le16(unsigned v);
std::string PhoneBookEntry(const std::string& name, const std::string& number,
                           const std::string& address = "", int extra = 0, int lengthDelta = 0);
std::string RightTrim(std::string s);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files, relative to the working folder (or absolute host paths).
  std::string Path(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The temporary files of saves ("orbdex.tmp.*", "obsort.tmp.*", the
  // EnvironmentFile's) left in a folder (the working folder by default).
  std::vector<std::string> LeftoverTemps(const std::string& folder = "") const;
  std::string EnvPath() const { return driveC_ + "/_DAT/ORBDEX.ENV"; }
  void WriteEnv(const std::string& dataFile, const std::string& helpFile = "") const;
  void RemoveDat() const;  // no C:\_DAT folder

  // A fresh program each time, as a new process would be.
  int Run(const Keys& keys);
  // The drives the program sees: C at driveC_.
  DriveMap Drives() const;

  // A second program on the same folders, in this process, with a console
  // and files of its own; its App lives on after its keys, and with it
  // the DataFile it holds open.
  struct Second {
    explicit Second(const ProgramTest& t) : files(t.Drives(), t.work_) {}
    int Run(const Keys& keys) {
      frontEnd.Push(keys);
      return RunProgram(app);
    }
    std::string Row(const std::string& mark, int y) const {
      return RightTrim(frontEnd.AtMark(mark).text[y - 1].substr(0, 40));
    }
    HeadlessFrontEnd frontEnd;
    Console console{frontEnd};
    FileSystem files;
    App app{console, files, ProgramModes()};
  };

  // A program in a child process that opens `dataFile` (after `setup` ran
  // there) and, once it is up, waits for the test before it goes on with
  // `keys`.
  struct Holder {
    pid_t pid = -1;
    int ready = -1, go = -1;
  };
  Holder StartHolder(
      const Keys& keys, const std::function<bool()>& setup = [] { return true; },
      const std::string& dataFile = "a.dat");
  // Lets the holder go on (or kills it with `signal`); its wait status.
  static int EndHolder(Holder& h, int signal = 0);

  using Snapshot = HeadlessFrontEnd::Snapshot;
  const std::vector<Snapshot>& Snapshots() const { return frontEnd_->snapshots(); }
  // The screen at a mark of the key script.
  const Snapshot& At(const std::string& mark) const { return frontEnd_->AtMark(mark); }
  // The screen at the key request that found the script empty.
  const Snapshot& Last() const { return Snapshots().back(); }
  // Row y (1-based) of a snapshot, 40 columns, trailing blanks removed.
  static std::string Row(const Snapshot& s, int y) { return RightTrim(s.text[y - 1].substr(0, 40)); }
  static std::string Attrs(const Snapshot& s, int y) { return s.attrs[y - 1].substr(0, 40); }
  std::string Row(int y) const { return Row(Last(), y); }
  std::string Attrs(int y) const { return Attrs(Last(), y); }
  // Rows 1..16 of the last screen, as text.
  std::vector<std::string> Screen() const;

  HeadlessFrontEnd& frontEnd() { return *frontEnd_; }
  Console& console() { return *console_; }
  AppState& state() { return app_->state; }
  DataFile& data() { return app_->data; }
  FileSystem& files() { return *files_; }
  // A file system of the working folder, for tests that use the store or
  // the walker without running the program.
  FileSystem& Fs() {
    if (!fs_) fs_ = std::make_unique<FileSystem>(DriveMap{}, work_);
    return *fs_;
  }
  // Set before Run to fail chosen file operations.
  std::function<int(FileOp, const std::string&)> faultHook;
  // Set before Run: where an installed help file would be.
  std::vector<std::string> helpFallbacks;
  // Set before Run to watch every write to the console.
  std::function<void(const Console&)> onWrite;
  // Set before Run: called each time the program asks for a key, with the
  // number of keys asked for before (0 at the first), to change files
  // between keys as another program would.
  std::function<void(int)> betweenKeys;
  // Every different text that row 1 showed during the last Run (needs
  // WatchRow1 before it).
  void WatchRow1();
  std::vector<std::string> row1Seen;

  std::string root_, driveC_, work_;

 private:
  std::unique_ptr<HeadlessFrontEnd> frontEnd_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<FileSystem> fs_;
  std::unique_ptr<App> app_;
};

// The body's top line under the plain heading.
std::string BodyLine();
// The Browse key bar rows 15 and 16.
extern const char* const kBrowseRow15;
extern const char* const kBrowseRow16;

}  // namespace orbdex::test
