/*
 * Draws a box with the ten field names and moves a highlight through them. Operation 0 comes
 * first, as it draws the box and sets the selection to 1. The later ones take the highlight off,
 * change st.list.selection and put it on again through WriteName.
 */
#include "screen/field_list.h"

#include <string>

#include "screen/screen.h"

namespace orbdex {
namespace {

constexpr int kBoxLeft = 25;  // screen column of box column 1
constexpr int kBoxTop = 3;    // screen row of box row 1

void WriteName(App& app, HighlightState state) {
  AppState& st = app.state;
  app.console.GotoXY(kBoxLeft + 1, kBoxTop + st.list.selection);
  Highlight(app, state);
  app.console.Write(st.layout[st.list.selection].name);
  Highlight(app, HighlightOff);
}

void Draw(App& app) {
  Console& con = app.console;
  AppState& st = app.state;
  // The window only limits the clearing; FullScreen makes the coordinates below count from the
  // screen's corner again.
  con.Window(kBoxLeft, kBoxTop, 40, kBoxTop + 11);
  con.ClrScr();
  con.FullScreen();
  const std::string line(13, static_cast<char>(0xCD));
  con.GotoXY(kBoxLeft, kBoxTop);
  con.Write("\xC9" + line + "\xBB");
  // The box is 15 columns wide: a title of 11 characters gives t = 2 and starts at column 27.
  int t = (15 - static_cast<int>(st.list.title.size())) / 2;
  con.GotoXY(kBoxLeft + t, kBoxTop);
  con.Write(st.list.title);
  for (int k = 2; k <= 11; ++k) {
    int y = kBoxTop + k - 1;
    con.GotoXY(kBoxLeft, y);
    con.Write("\xBA");
    con.GotoXY(kBoxLeft + 1, y);
    con.Write(st.layout[k - 1].name);
    con.GotoXY(kBoxLeft + 14, y);
    con.Write("\xBA");
  }
  con.GotoXY(kBoxLeft, kBoxTop + 11);
  con.Write("\xC8" + line + "\xBC");
  st.list.selection = 1;
  WriteName(app, HighlightOn);
}

}  // namespace

void ShowFieldList(App& app, FieldListOp op) {
  ShowFieldList(app, static_cast<std::uint8_t>(op));
}

void ShowFieldList(App& app, std::uint8_t op) {
  AppState& st = app.state;
  if (op == 0) {
    Draw(app);
    return;
  }
  if (op > 4) return;
  // This needs the old selection, so it has to run before the switch changes it.
  WriteName(app, HighlightOff);
  switch (op) {
    case 1: st.list.selection = static_cast<std::int16_t>(std::max(1, st.list.selection - 1)); break;
    case 2: st.list.selection = static_cast<std::int16_t>(std::min(10, st.list.selection + 1)); break;
    case 3: st.list.selection = 1; break;
    case 4: st.list.selection = 10; break;
  }
  WriteName(app, HighlightOn);
}

}  // namespace orbdex
