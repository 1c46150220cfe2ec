#include "help/help.h"

#include <string>

#include "platform/lines.h"
#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/mode_switch.h"

namespace orbdex {
namespace {

constexpr int kPageLines = 12;

// The About box's five notice lines, 30 characters each between the borders.
constexpr const char* kNotice[5] = {
    "  A card-file database", "  for the terminal", "", "  (c) 2026 The Orbdex", "  developers",
};

void ShowLines(App& app, std::int64_t count) {
  HelpState& h = app.state.help;
  for (std::int64_t i = 0; i < count; ++i) {
    ++h.next;
    app.console.Write(app.helpFile.ReadLine(LongText::kMax));
    app.console.WriteLn();
  }
}

void StartPage(App& app) {
  ClearBody(app, true);
  app.console.GotoXY(1, 3);
}

}  // namespace

bool EnterHelpMode(App& app) {
  AppState& st = app.state;
  HelpState& h = st.help;
  const Mode caller = h.returnTo;
  st.titleMode = caller;
  std::string name = st.helpFileName.str();
  if (st.helpFileName.empty()) {
    name = Prompt(app, "Location of Help file:", kDefaultHelpFile);
    if (!name.empty()) st.helpFileName = name;
  }
  if (name.empty()) return false;
  TextFile& file = app.helpFile;
  file.OpenRead(name);
  int code = app.files.TakeResult();
  // The default name not found here: try the installed help files. Found
  // nowhere, report the current folder's error.
  if (code != 0 && name == kDefaultHelpFile) {
    for (const std::string& other : app.files.helpFallbacks) {
      if (file.OpenRead(other)) {
        name = other;
        code = 0;
        break;
      }
    }
    app.files.TakeResult();
  }
  if (!CheckIo(app, code)) {
    st.helpFileName.clear();
    FlashMessage(app, "Try Help again to locate HelpFile");
    return false;
  }
  st.helpFileName = name;
  file.SetLineEnd(LineEndOf(file, 10));  // read by the DataFile's rule
  SetMode(app, Mode::Help);
  StartPage(app);

  // The section: the first line whose first six characters are the
  // caller's section name, up to the first later line that is the byte 254
  // alone.
  const std::string title(app.modes[caller].helpSection);
  std::int64_t line = 0;
  bool header = false;
  while (!header && !file.Eof()) {
    ++line;
    header = file.ReadLine(6) == title;
  }
  if (!header) {
    // Nothing to page through: say so in the body.
    h.first = h.end = h.next = 1;
    app.console.Write("No help for " + title + " in this file");
    app.console.GotoXY(1, 15);
    return true;
  }
  h.first = line + 1;
  bool terminator = false;
  while (!terminator && !file.Eof()) {
    ++line;
    terminator = file.ReadLine(6) == "\xFE";
  }
  // A section without its terminator runs to the end of the file.
  h.end = terminator ? line : line + 1;

  file.Rewind();
  SkipLines(file, h.first - 1);
  std::int64_t n = std::min<std::int64_t>(h.end - h.first, kPageLines);
  h.next = h.first;
  ShowLines(app, n);
  app.console.GotoXY(1, 15);
  return true;
}

void HelpNextPage(App& app) {
  HelpState& h = app.state.help;
  std::int64_t n = std::min<std::int64_t>(h.end - h.next, kPageLines);
  if (n <= 0) {
    Beep(app);
    return;
  }
  StartPage(app);
  ShowLines(app, n);
  app.console.GotoXY(1, 15);
}

void HelpPrevPage(App& app) {
  HelpState& h = app.state.help;
  std::int64_t d = h.next - h.first;
  std::int64_t r = (h.end - h.first) % kPageLines;
  if (h.next == h.end && r != 0 && h.end - h.first > kPageLines)
    d = r + kPageLines;  // the last page shown was a short one
  else if (d > 2 * kPageLines)
    d = 2 * kPageLines;
  if (d <= kPageLines) {  // the first page is shown
    Beep(app);
    return;
  }
  h.next -= d;
  app.helpFile.Rewind();
  SkipLines(app.helpFile, h.next - 1);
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
  app.helpFile.Close();
  ResumeMode(app, app.state.help.returnTo);
}

LoopAction HelpKey(App& app, KeyCode code) {
  switch (code) {
    case key::kF1: ShowAbout(app); break;
    case key::kUp:
    case key::kF5: HelpPrevPage(app); break;
    case key::kDown:
    case key::kF7: HelpNextPage(app); break;
    case key::kEsc:
    case key::kF10: LeaveHelp(app); break;
    default: break;
  }
  return LoopAction::Continue;
}

}  // namespace orbdex
