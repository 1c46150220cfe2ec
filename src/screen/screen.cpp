#include "screen/screen.h"

#include <string>

#include "platform/result_codes.h"

namespace orbdex {

void Highlight(App& app, HighlightState state) {
  if (state == HighlightOn)
    app.console.SetAttr(app.state.busy ? kBlinkHighlightAttr : kHighlightAttr);
  else
    app.console.SetAttr(kNormalAttr);
}

std::string_view ModeTitle(const App& app) {
  if (app.state.busy) return "Wait";
  return app.modes[app.state.titleMode].title;
}

void StartBusy(App& app) {
  app.state.busy = true;
  ShowTitleBar(app);
}

KeyCode ReadKeyCode(Console& console) {
  unsigned char c = console.ReadKey();
  if (c != 0) return c;
  return static_cast<KeyCode>(key::kExtendedBase + console.ReadKey());
}

void Beep(App& app) {
  app.console.WriteChar(7);
}

namespace {

void DrawWaitBox(Console& con) {
  const std::string line(23, static_cast<char>(0xC4));
  const std::string blank(23, ' ');
  const std::string bar(1, static_cast<char>(0xB3));
  con.GotoXY(9, 7);
  con.Write("\xDA" + line + "\xBF");
  con.GotoXY(9, 8);
  con.Write(bar + blank + bar);
  con.GotoXY(9, 9);
  con.Write(bar + "     Please Wait...    " + bar);
  con.GotoXY(9, 10);
  con.Write(bar + blank + bar);
  con.GotoXY(9, 11);
  con.Write("\xC0" + line + "\xD9");
}

// One key-bar row: the labels of the given keys inserted, centred on 4k - 2.
std::string KeyBarRow(const KeyLabels& labels, int firstKey) {
  std::string row(40, ' ');
  for (int k = firstKey; k <= 10; k += 2) {
    const std::string& label = labels[k].str();
    int pos = 4 * k - 2 - static_cast<int>(label.size()) / 2;
    if (pos < 1) pos = 1;
    row.insert(static_cast<std::size_t>(pos - 1), label);
    row.resize(40);
  }
  return row;
}

}  // namespace

void ShowTitleBar(App& app) {
  Console& con = app.console;
  AppState& st = app.state;
  if (st.busy) {
    con.FullScreen();
    DrawWaitBox(con);
  }
  con.Window(1, 1, 45, 1);
  con.ClrScr();
  con.GotoXY(1, 1);
  // The name by its code page 437 letters. One of 45 characters or more
  // would scroll the one-row window blank; from column 18 on the counter
  // covers it anyway.
  const std::string shown = app.files.ShownName(st.dataFileName);
  con.Write(std::string_view(shown).substr(0, 44));
  con.GotoXY(18, 1);
  con.WriteInt(st.currentRecord);
  con.Write("/");
  con.WriteInt(st.recordCount);
  const std::string_view title = ModeTitle(app);
  con.GotoXY(41 - static_cast<int>(title.size()), 1);
  Highlight(app, HighlightOn);
  con.Write(title);
  Highlight(app, HighlightOff);
  con.FullScreen();
  con.GotoXY(1, 15);
  // Long work sets this title: show it before the work starts.
  if (st.busy) con.Show();
}

void ShowKeyBar(App& app) {
  Console& con = app.console;
  con.GotoXY(1, 15);
  Highlight(app, HighlightOn);
  con.Write(KeyBarRow(app.state.keyLabels, 2));
  con.GotoXY(1, 16);
  con.Write(KeyBarRow(app.state.keyLabels, 1));
  Highlight(app, HighlightOff);
  con.GotoXY(1, 15);
}

void ClearBody(App& app, bool helpHeading) {
  Console& con = app.console;
  // In a terminal larger than the screen, clear the cells outside it first:
  // nothing of one record or mode stays beside the next.
  con.Window(41, 1, Console::kCols, Console::kRows);
  con.ClrScr();
  con.Window(1, 17, 40, Console::kRows);
  con.ClrScr();
  con.Window(1, 2, 40, 14);
  con.ClrScr();
  con.GotoXY(1, 1);
  con.Write(std::string(40, static_cast<char>(0xCD)));
  if (!helpHeading) {
    con.GotoXY(14, 1);
    con.Write(std::string(" ") + kProductTitle + " ");
  } else {
    std::string heading = std::string(" Orbdex ") + std::string(ModeTitle(app)) + " Help ";
    heading.resize(std::min<std::size_t>(heading.size(), 40));
    con.GotoXY(20 - static_cast<int>(heading.size()) / 2, 1);
    con.Write(heading);
  }
  con.FullScreen();  // which also puts the cursor at (1, 1)
}

void SetMode(App& app, Mode m) {
  AppState& st = app.state;
  const ModeRow& row = app.modes[m];
  st.mode = m;
  if (!row.title.empty()) {
    st.titleMode = m;
    st.busy = false;
  }
  st.keyLabels[0].clear();
  for (int k = 1; k <= 10; ++k) st.keyLabels[k] = row.keys[static_cast<std::size_t>(k - 1)];
  ShowTitleBar(app);
  ShowKeyBar(app);
}

void FlashMessage(App& app, std::string_view text) {
  Console& con = app.console;
  MessageWindow(app);
  con.ClrScr();
  // Writing into the window's last column would scroll the row blank.
  con.Write(text.substr(0, 39));
  con.WriteChar(7);
  con.Delay(2000);
  con.ClrScr();
  ShowTitleBar(app);
}

bool CheckIo(App& app) {
  return CheckIo(app, app.files.TakeResult());
}

bool CheckIo(App& app, int code) {
  if (code == 0) return true;
  Console& con = app.console;
  MessageWindow(app);
  con.ClrScr();
  con.Write("Error ");
  con.WriteInt(code);
  con.Write(":");
  con.Write(ResultCodeText(code));
  con.Write("-Press <ESC>");
  con.WriteChar(7);
  ReadKeyCode(con);  // the whole key, an extended one too
  con.ClrScr();
  ShowTitleBar(app);
  return false;
}

}  // namespace orbdex
