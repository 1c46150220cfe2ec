#include "shell/shell.h"

#include <string>

#include "platform/exit.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/new_open.h"
#include "shell/environment.h"
#include "shell/modes.h"

namespace orbdex {

void StartProgram(App& app, const std::string& file) {
  AppState& st = app.state;
  st = AppState{};
  // The exit handler is always armed: RunProgram calls it on every way out.
  if (!file.empty()) {
    // The DataFile of the command line; the help file is still the one the
    // EnvironmentFile names, and a missing EnvironmentFile is no error now.
    ReadEnvironmentFile(app, true);
    st.dataFileName = file;
  } else if (ReadEnvironmentFile(app)) {
    if (st.dataFileName.empty()) {
      // A file that names no DataFile: ask for a new one, as on a first start.
      CreateDataFile(app);
    } else {
      TextFile probe(app.files);
      int code = app.data.InUseElsewhere(st.dataFileName)
                     ? exitcode::kAccessDenied
                     : (probe.OpenRead(st.dataFileName) ? 0 : app.files.TakeResult());
      if (CheckIo(app, code))
        probe.Close();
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
  while (DispatchKey(app, ReadKeyCode(app.console)) == LoopAction::Continue) {
  }
}

LoopAction DispatchKey(App& app, KeyCode code) {
  return app.modes[app.state.mode].key(app, code);
}

namespace {

void ShowFatalRow(App& app, int code, bool inputGone) {
  Console& con = app.console;
  const char* reason = code == exitcode::kReadFault  ? "Disk read error"
                       : code == exitcode::kDiskFull ? "Out of disk space"
                                                     : "Other";
  con.Write("Fatal " + std::to_string(code) + ":" + reason + "-Press <ESC>");
  con.WriteChar(7);
  if (!inputGone) con.WaitAnyKey();
}

}  // namespace

int ExitHandler(App& app, const ProgramExit& how) {
  Console& con = app.console;
  int code = how.code;
  // Nothing in here may end the program a second way: no break checks, and
  // every failure of its own is caught below.
  con.SetBreakChecks(false);
  app.files.poll = nullptr;
  con.Window(1, 1, 40, 1);
  con.ClrScr();
  app.helpFile.CloseQuietly();
  app.data.CloseQuietly();
  if (how.asQuit) {
    // A closed terminal or SIGTERM ends as Quit does: drop what is not
    // saved and remember the open DataFile (with none opened yet, leave the
    // EnvironmentFile as it is). Nobody is left to tell of a failure.
    if (app.state.dataFileLoaded) {
      try {
        WriteEnvironmentFile(app, true);
      } catch (const ProgramExit&) {
      }
    }
  } else if (code != 0) {
    if (how.note) {
      // What the fatal end left behind, on the row under the report.
      con.Window(1, 2, 40, 2);
      con.ClrScr();
      con.Write(how.note);
      con.Window(1, 1, 40, 1);
    }
    ShowFatalRow(app, code, how.inputGone);
    // A fatal end forgets the DataFile: the next start asks for one again.
    app.files.Delete(kEnvironmentFileName);
  } else {
    try {
      WriteEnvironmentFile(app);
    } catch (const ProgramExit& e) {
      // The new EnvironmentFile could not be written whole (a full disk):
      // its temporary file is gone and the old one is as it was, which is
      // still the best the next start can have, so it stays.
      if (!e.inputGone) {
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

int RunProgram(Console& console, FileSystem& files, const std::string& file) {
  App app(console, files, ProgramModes());
  return RunProgram(app, file);
}

int RunProgram(App& app, const std::string& file) {
  Console& con = app.console;
  con.FullScreen();
  con.SetAttr(con.At(con.CursorX(), con.CursorY()).attr & 0x7F);
  con.ClrScr();
  ProgramExit how{exitcode::kNormal};
  // Long reads and writes look for interrupts a buffer at a time.
  app.files.poll = [&con] { con.CheckInterrupt(); };
  try {
    StartProgram(app, file);
    MainLoop(app);
  } catch (const ProgramExit& e) {
    how = e;
  }
  return ExitHandler(app, how);
}

}  // namespace orbdex
