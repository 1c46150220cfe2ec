#include "shell/shell.h"

#include <string>

#include "browse/browse.h"
#include "browse/edit.h"
#include "help/help.h"
#include "import/import.h"
#include "layout/layout.h"
#include "platform/exit.h"
#include "screen/screen.h"
#include "shell/environment.h"
#include "store/datafile.h"
#include "store/newopen.h"
#include "util/util.h"

namespace orbdex {

void StartProgram(App& app) {
  AppState& st = app.state;
  st.currentRecord = 0;
  st.skipRecord = 0;
  st.recordCount = 0;
  st.recordDirty = false;
  st.findActive = false;
  st.sorting = false;
  st.editBuffer.clear();
  st.findText.clear();
  st.listTitle.clear();
  // The exit handler is always armed: RunProgram calls it on every way out.
  st.dataFileName.clear();
  st.helpFileName.clear();

  if (ReadEnvironmentFile(app)) {
    if (st.dataFileName.empty()) {
      // A file that names no DataFile: ask for a new one, as on a first start.
      CreateDataFile(app);
    } else {
      TestOpenDataFile(app, app.dataText, st.dataFileName);
      if (CheckIo(app))
        app.dataText.Close();
      else
        CreateDataFile(app);
    }
  } else {
    CreateDataFile(app);
  }
  // A DataFile that cannot be loaded (gone, or no DataFile at all) is never
  // the open one: ask for a new file until one loads.
  while (!LoadDataFile(app)) CreateDataFile(app);
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

void MainLoop(App& app) {
  AppState& st = app.state;
  do {
    st.keyChar = app.console.ReadKey();
    if (st.keyChar != 0)
      st.keyCode = st.keyChar;
    else
      st.keyCode = static_cast<KeyCode>(key::kExtendedBase + app.console.ReadKey());
    DispatchKey(app);
  } while (st.keyCode != key::kQuitCode);
}

void DispatchKey(App& app) {
  switch (app.state.mode) {
    case Mode::Browse: BrowseKey(app); break;
    case Mode::Layout: LayoutKey(app); break;
    case Mode::Placing: PlacingKey(app); break;
    case Mode::Edit: EditKey(app); break;
    case Mode::Util: UtilKey(app); break;
    case Mode::Import: ImportKey(app); break;
    case Mode::Help: HelpKey(app); break;
  }
}

namespace {

void ShowFatalRow(App& app, int code, bool inputGone) {
  Console& con = app.console;
  const char* reason = code == 100 ? "Disk read error" : code == 101 ? "Out of disk space" : "Other";
  con.Write("Fatal " + std::to_string(code) + ":" + reason + "-Press <ESC>");
  con.WriteChar(7);
  if (!inputGone) con.WaitAnyKey();
  // A fatal end forgets the DataFile: the next start asks for one again.
  app.files.Delete(kEnvironmentFileName);
}

}  // namespace

int ExitHandler(App& app, int code, bool inputGone) {
  Console& con = app.console;
  // Nothing in here may end the program a second way: no break checks, and
  // every failure of its own is caught below.
  con.SetBreakChecks(false);
  con.Window(1, 1, 40, 1);
  con.ClrScr();
  if (code != 0) {
    // An unfinished rewrite or import leaves its temporary file, never the
    // file it was to replace.
    app.tempText.CloseQuietly();
    app.dataText.CloseQuietly();
    ShowFatalRow(app, code, inputGone);
  } else {
    app.dataText.CloseQuietly();
    try {
      WriteEnvironmentFile(app);
    } catch (const ProgramExit& e) {
      app.auxText.CloseQuietly();
      if (!e.inputGone) {
        // The EnvironmentFile could not be written whole: report the failure
        // and leave no half-written file behind.
        code = e.code;
        con.Window(1, 1, 40, 1);
        con.ClrScr();
        ShowFatalRow(app, code, false);
      }
    }
  }
  con.FullScreen();
  con.GotoXY(1, 16);
  for (int i = 0; i < 17; ++i) con.WriteLn();
  con.Write(std::string(kProductTitle) + kMakersNotice);
  con.WriteLn();
  return code;
}

int RunProgram(App& app) {
  Console& con = app.console;
  con.FullScreen();
  con.SetAttr(con.At(con.CursorX(), con.CursorY()).attr & 0x7F);
  con.ClrScr();
  int code = exitcode::kNormal;
  bool inputGone = false;
  try {
    StartProgram(app);
    MainLoop(app);
  } catch (const ProgramExit& e) {
    code = e.code;
    inputGone = e.inputGone;
  }
  return ExitHandler(app, code, inputGone);
}

}  // namespace orbdex
