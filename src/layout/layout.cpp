#include "layout/layout.h"

#include "screen/field_list.h"
#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/disk_checks.h"
#include "services/mode_switch.h"
#include "services/records.h"

namespace orbdex {
namespace {

void StartPlacing(App& app, bool label) {
  AppState& st = app.state;
  SetMode(app, Mode::Placing);
  PlacingState& p = st.placing;
  p.label = label;
  ShowRecord(app);
  const FieldLayout& f = st.layout[st.list.selection];
  p.x = label ? f.labelX : f.valueX;
  p.y = label ? f.labelY : f.valueY;
  app.console.GotoXY(p.x, p.y);
}

void BackToLayout(App& app) {
  ShowRecord(app);
  SetMode(app, Mode::Layout);
  ShowFieldList(app, FieldListOp::Draw);
}

void Rename(App& app) {
  AppState& st = app.state;
  std::string answer = Prompt(app, "Enter Field Name:", st.layout[st.list.selection].name);
  if (!answer.empty()) {
    // Byte 254 in a name would cut it when the file is read back: refuse the
    // answer and keep the old name.
    if (answer.find(static_cast<char>(kFieldSeparator)) != std::string::npos)
      Beep(app);
    else
      st.layout[st.list.selection].name = answer;
  }
  ShowTitleBar(app);
  ShowRecord(app);
  ShowFieldList(app, FieldListOp::Draw);
}

void LeaveLayout(App& app) {
  switch (CheckBeforeWrite(app)) {
    case DiskCheck::Refused:
      if (app.data.IsOpen()) ShowRecordReadAnew(app);
      return;
    case DiskCheck::Changed:
      // Copy every line of the file as it is now under the new layout, then
      // read it anew.
      RewriteDataFile(app, 0, nullptr, app.state.currentRecord);
      ReadAnew(app);
      return;
    case DiskCheck::Go: break;
  }
  // The bars are drawn over the record: a label on row 1, 15 or 16 leaves
  // the title and the keys whole. The cursor rests on the key bar.
  RewriteDataFile(app, 0, nullptr, app.state.currentRecord, DrawnLast::Bars);
}

}  // namespace

bool EnterLayoutMode(App& app) {
  SetMode(app, Mode::Layout);
  app.state.list.title = " SELECT ";
  ShowRecord(app);
  ShowFieldList(app, FieldListOp::Draw);
  return true;
}

LoopAction LayoutKey(App& app, KeyCode code) {
  switch (code) {
    case key::kUp: ShowFieldList(app, FieldListOp::Up); break;
    case key::kDown: ShowFieldList(app, FieldListOp::Down); break;
    case key::kPgUp: ShowFieldList(app, FieldListOp::First); break;
    case key::kPgDn: ShowFieldList(app, FieldListOp::Last); break;
    case key::kF1: EnterHelp(app, Mode::Layout); break;
    case key::kF4: StartPlacing(app, true); break;
    case key::kF5: StartPlacing(app, false); break;
    case key::kF6: Rename(app); break;
    case key::kEsc:
    case key::kF2:
    case key::kF10: LeaveLayout(app); break;
    default: break;
  }
  return LoopAction::Continue;
}

LoopAction PlacingKey(App& app, KeyCode code) {
  AppState& st = app.state;
  PlacingState& p = st.placing;
  // Each wrap tests only the side the key moves towards, so a position from
  // the file that lies outside stays outside until it crosses that side.
  switch (code) {
    case key::kUp:
      if (--p.y < 3) p.y = 14;
      break;
    case key::kDown:
      if (++p.y > 14) p.y = 3;
      break;
    case key::kLeft:
      if (--p.x < 1) p.x = 40;
      break;
    case key::kRight:
      if (++p.x > 40) p.x = 1;
      break;
    case key::kEnter:
    case key::kF9: {
      FieldLayout& f = st.layout[st.list.selection];
      if (p.label) {
        f.labelX = p.x;
        f.labelY = p.y;
      } else {
        f.valueX = p.x;
        f.valueY = p.y;
      }
      BackToLayout(app);
      return LoopAction::Continue;
    }
    case key::kEsc:
    case key::kF10: BackToLayout(app); return LoopAction::Continue;
    default: return LoopAction::Continue;
  }
  app.console.GotoXY(p.x, p.y);
  return LoopAction::Continue;
}

}  // namespace orbdex
