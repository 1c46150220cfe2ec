#include "import/import.h"

#include "help/help.h"
#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/datafile.h"
#include "store/newopen.h"
#include "store/records.h"

namespace orbdex {

void ImportKey(App& app) {
  switch (app.state.keyCode) {
    case key::kF1: ShowHelp(app); break;
    case key::kF2:
    case key::kEsc: SetMode(app, Mode::Browse); break;
    case key::kF5: ImportTabFile(app); break;
    case key::kF9: ImportPhoneBook(app); break;
    default: break;
  }
}

namespace importing {

bool OpenSourceAndNewFile(App& app, std::string_view sourceCaption, LongText* previous) {
  AppState& st = app.state;
  st.promptAnswer = Prompt(app, sourceCaption, "");
  if (st.promptAnswer.empty()) return false;
  app.auxText.OpenRead(st.promptAnswer);
  if (!CheckIo(app)) return false;
  st.promptAnswer = Prompt(app, "Filename for New File:", "");
  if (st.promptAnswer.empty()) {
    app.auxText.Close();
    return false;
  }
  // Making the new file would empty the source before it is read.
  if (app.auxText.IsSameFileAs(st.promptAnswer)) {
    app.auxText.Close();
    FlashMessage(app, "The new file is the file to import");
    return false;
  }
  app.dataText.Close();
  // The new file is written beside its name and takes its place only when
  // it is complete, so a failed import leaves a file of that name whole.
  if (NotInUseElsewhere(app, st.promptAnswer))
    app.dataText.CreateReplacement(st.promptAnswer, kRewriteTempName);
  if (!CheckIo(app)) {
    app.auxText.Close();
    app.dataText.OpenReadOrFail(st.dataFileName);
    SkipLines(app.dataText, 10, false);
    st.positionRecord = 0;
    GotoRecord(app);
    return false;
  }
  st.modeTitle = "Wait";
  ShowTitleBar(app);
  *previous = st.dataFileName;
  st.dataFileName = st.promptAnswer;
  return true;
}

void WriteLayoutHeader(App& app) {
  for (int k = 1; k <= kFieldCount; ++k) app.dataText.WriteLn(LayoutLine(app.state.layout[k]));
}

void FinishImport(App& app, const LongText& previous) {
  AppState& st = app.state;
  app.auxText.Close();
  app.dataText.Close();
  if (!LoadDataFile(app)) {
    // The new DataFile is complete but cannot be opened now: the one that
    // was open before stays the open one (or, failing that, a new one).
    st.dataFileName = previous;
    if (!LoadDataFile(app)) {
      CreateDataFile(app);
      return;
    }
  }
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

}  // namespace importing
}  // namespace orbdex
