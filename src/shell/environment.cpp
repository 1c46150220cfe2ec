#include "shell/environment.h"

#include <string>

#include "screen/screen.h"

namespace orbdex {

bool ReadEnvironmentFile(App& app) {
  app.auxText.OpenRead(kEnvironmentFileName);
  if (!CheckIo(app)) return false;
  app.auxText.ReadLine(LongText::kMax);
  app.state.dataFileName = app.auxText.ReadLine(LongText::kMax);
  app.state.helpFileName = app.auxText.ReadLine(LongText::kMax);
  app.auxText.Close();
  return true;
}

bool WriteEnvironmentFile(App& app) {
  app.auxText.Create(kEnvironmentFileName);
  if (!CheckIo(app)) return false;
  app.auxText.WriteLn(std::string(kProductTitle) + kMakersNotice);
  app.auxText.WriteLn(app.state.dataFileName);
  app.auxText.WriteLn(app.state.helpFileName);
  app.auxText.Close();
  return true;
}

}  // namespace orbdex
