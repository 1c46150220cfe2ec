#include "layout/layout.h"

#include "help/help.h"
#include "layout/fieldlist.h"
#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/records.h"

namespace orbdex {
namespace {

void StartPlacing(App& app, bool label) {
  AppState& st = app.state;
  SetMode(app, Mode::Placing);
  st.placingTarget = label ? 1 : 0;
  ShowRecord(app);
  const FieldLayout& f = st.layout[st.listSelection];
  st.placeX = label ? f.labelX : f.valueX;
  st.placeY = label ? f.labelY : f.valueY;
  app.console.GotoXY(st.placeX, st.placeY);
}

void BackToLayout(App& app) {
  ShowRecord(app);
  SetMode(app, Mode::Layout);
  ShowFieldList(app, FieldListOp::Draw);
}

void Rename(App& app) {
  AppState& st = app.state;
  st.promptAnswer = Prompt(app, "Enter Field Name:", st.layout[st.listSelection].name);
  if (!st.promptAnswer.empty()) {
    // The field separator in a name would cut it when the file is read back:
    // such an answer is refused and the old name stays.
    if (st.promptAnswer.str().find(static_cast<char>(kFieldSeparator)) != std::string::npos)
      Beep(app);
    else
      st.layout[st.listSelection].name = st.promptAnswer;
  }
  ShowTitleBar(app);
  ShowRecord(app);
  ShowFieldList(app, FieldListOp::Draw);
}

void LeaveLayout(App& app) {
  app.state.skipRecord = 0;
  RewriteDataFile(app);
  ShowRecord(app);
  SetMode(app, Mode::Browse);
}

}  // namespace

void EnterLayoutMode(App& app) {
  SetMode(app, Mode::Layout);
  app.state.listTitle = " SELECT ";
  ShowRecord(app);
  ShowFieldList(app, FieldListOp::Draw);
}

void LayoutKey(App& app) {
  switch (app.state.keyCode) {
    case key::kUp: ShowFieldList(app, FieldListOp::Up); break;
    case key::kDown: ShowFieldList(app, FieldListOp::Down); break;
    case key::kPgUp: ShowFieldList(app, FieldListOp::First); break;
    case key::kPgDn: ShowFieldList(app, FieldListOp::Last); break;
    case key::kF1: ShowHelp(app); break;
    case key::kF4: StartPlacing(app, true); break;
    case key::kF5: StartPlacing(app, false); break;
    case key::kF6: Rename(app); break;
    case key::kEsc:
    case key::kF2:
    case key::kF10: LeaveLayout(app); break;
    default: break;
  }
}

void PlacingKey(App& app) {
  AppState& st = app.state;
  // Each wrap tests only the side the key moves towards, so a position from
  // the file that lies outside stays outside until it crosses that side.
  switch (st.keyCode) {
    case key::kUp:
      if (--st.placeY < 3) st.placeY = 14;
      break;
    case key::kDown:
      if (++st.placeY > 14) st.placeY = 3;
      break;
    case key::kLeft:
      if (--st.placeX < 1) st.placeX = 40;
      break;
    case key::kRight:
      if (++st.placeX > 40) st.placeX = 1;
      break;
    case key::kEnter:
    case key::kF9: {
      FieldLayout& f = st.layout[st.listSelection];
      if (st.placingTarget == 1) {
        f.labelX = st.placeX;
        f.labelY = st.placeY;
      } else {
        f.valueX = st.placeX;
        f.valueY = st.placeY;
      }
      BackToLayout(app);
      return;
    }
    case key::kEsc:
    case key::kF10: BackToLayout(app); return;
    default: return;
  }
  app.console.GotoXY(st.placeX, st.placeY);
}

}  // namespace orbdex
