#include "help/help.h"

#include <string>

#include "screen/screen.h"
#include "shell/prompt.h"
#include "shell/shell.h"
#include "store/datafile.h"

namespace orbdex {
namespace {

constexpr int kPageLines = 12;

// The About box's five notice lines, 30 characters each between the borders.
constexpr const char* kNotice[5] = {
    "  A card-file database", "  for the terminal", "", "  (c) 2026 The Orbdex", "  developers",
};

void ShowLines(App& app, int count) {
  AppState& st = app.state;
  for (int i = 0; i < count; ++i) {
    ++st.helpNext;
    st.helpLine = app.auxText.ReadLine(LongText::kMax);
    app.console.Write(st.helpLine);
    app.console.WriteLn();
  }
}

void StartPage(App& app) {
  ClearBody(app, true);
  app.console.GotoXY(1, 3);
}

// Passes `count` lines of the HelpFile from where it stands.
void PassLines(TextFile& file, int count) {
  for (int i = 0; i < count && !file.Eof(); ++i) file.ReadLine(0);
}

}  // namespace

bool ShowHelp(App& app) {
  AppState& st = app.state;
  st.promptAnswer = st.helpFileName;
  if (st.helpFileName.empty()) {
    st.promptAnswer = Prompt(app, "Location of Help file:", kDefaultHelpFile);
    if (!st.promptAnswer.empty()) st.helpFileName = st.promptAnswer;
  }
  if (st.promptAnswer.empty()) return false;
  app.auxText.OpenRead(st.promptAnswer);
  // The default name, not found here: the help file that was installed.
  if (!app.auxText.IsOpen() && st.promptAnswer == kDefaultHelpFile) {
    for (const std::string& other : app.files.helpFallbacks) {
      if (app.auxText.OpenRead(other)) {
        st.promptAnswer = other;
        break;
      }
    }
  }
  if (!CheckIo(app)) {
    st.helpFileName.clear();
    FlashMessage(app, "Try Help again to locate HelpFile");
    return false;
  }
  st.helpFileName = st.promptAnswer;
  st.savedMode = st.mode;
  SetMode(app, Mode::Help);
  StartPage(app);

  // The section: the first line whose first six characters are the title,
  // up to the first later line that is the byte 254 alone.
  TextFile& file = app.auxText;
  int line = 0;
  bool header = false;
  while (!header && !file.Eof()) {
    ++line;
    header = file.ReadLine(6) == st.modeTitle.str();
  }
  if (!header) {
    // Nothing to page through: say so in the body.
    st.helpFirst = st.helpEnd = st.helpNext = 1;
    app.console.Write("No help for " + st.modeTitle.str() + " in this file");
    app.console.GotoXY(1, 15);
    return true;
  }
  st.helpFirst = static_cast<std::int16_t>(line + 1);
  bool terminator = false;
  while (!terminator && !file.Eof()) {
    ++line;
    terminator = file.ReadLine(6) == "\xFE";
  }
  // A section without its terminator runs to the end of the file.
  st.helpEnd = static_cast<std::int16_t>(terminator ? line : line + 1);

  file.Rewind();
  PassLines(file, st.helpFirst - 1);
  int n = std::min(st.helpEnd - st.helpFirst, kPageLines);
  st.helpNext = st.helpFirst;
  ShowLines(app, n);
  app.console.GotoXY(1, 15);
  return true;
}

void HelpNextPage(App& app) {
  AppState& st = app.state;
  int n = std::min(st.helpEnd - st.helpNext, kPageLines);
  if (n <= 0) {
    Beep(app);
    return;
  }
  StartPage(app);
  ShowLines(app, n);
  app.console.GotoXY(1, 15);
}

void HelpPrevPage(App& app) {
  AppState& st = app.state;
  int d = st.helpNext - st.helpFirst;
  int r = (st.helpEnd - st.helpFirst) % kPageLines;
  if (st.helpNext == st.helpEnd && r != 0 && st.helpEnd - st.helpFirst > kPageLines)
    d = r + kPageLines;  // the last page shown was a short one
  else if (d > 2 * kPageLines)
    d = 2 * kPageLines;
  if (d <= kPageLines) {  // the first page is shown
    Beep(app);
    return;
  }
  st.helpNext = static_cast<std::int16_t>(st.helpNext - d);
  app.auxText.Rewind();
  PassLines(app.auxText, st.helpNext - 1);
  StartPage(app);
  ShowLines(app, kPageLines);
  app.console.GotoXY(1, 15);
}

void ShowAbout(App& app) {
  Console& con = app.console;
  ClearBody(app, false);
  con.GotoXY(1, 5);
  const std::string margin(4, ' ');
  const std::string line(30, static_cast<char>(0xCD));
  con.Write(margin + "\xC9" + line + "\xBB");
  con.WriteLn();
  con.Write(margin + "\xBA" + std::string(10, ' ') + kProductTitle + std::string(9, ' ') + "\xBA");
  con.WriteLn();
  for (const char* notice : kNotice) {
    std::string text(notice);
    text.resize(30, ' ');
    con.Write(margin + "\xBA" + text + "\xBA");
    con.WriteLn();
  }
  con.Write(margin + "\xC8" + line + "\xBC");
  con.WriteLn();
}

void LeaveHelp(App& app) {
  AppState& st = app.state;
  app.auxText.Close();
  // Each test reads the title as it stands then: at most one of them acts.
  if (st.modeTitle == "Util" || st.modeTitle == "Browse" || st.modeTitle == "Import") {
    st.mode = st.savedMode;
    SetMode(app, st.mode);
    ShowRecord(app);
  }
  if (st.modeTitle == "Layout") {
    st.mode = Mode::Browse;
    st.keyCode = key::kF2;
    DispatchKey(app);
  }
  if (st.modeTitle == "Edit") {
    st.mode = Mode::Browse;
    GotoRecord(app);
    st.keyCode = key::kF9;
    DispatchKey(app);
  }
}

void HelpKey(App& app) {
  switch (app.state.keyCode) {
    case key::kF1: ShowAbout(app); break;
    case key::kUp:
    case key::kF5: HelpPrevPage(app); break;
    case key::kDown:
    case key::kF7: HelpNextPage(app); break;
    case key::kEsc:
    case key::kF10: LeaveHelp(app); break;
    default: break;
  }
}

}  // namespace orbdex
