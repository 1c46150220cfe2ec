#include "shell/environment.h"

#include <string>

#include "platform/exit.h"
#include "platform/lines.h"
#include "screen/screen.h"

namespace orbdex {

bool ReadEnvironmentFile(App& app, bool quietly) {
  TextFile env(app.files);
  env.OpenRead(kEnvironmentFileName);
  if (quietly ? app.files.TakeResult() != 0 : !CheckIo(app)) return false;
  // Edited by hand, it may have come back with LF line ends, and is written
  // back so.
  app.environmentLineEnd = LineEndOf(env, 3);
  env.SetLineEnd(app.environmentLineEnd);
  env.ReadLine(LongText::kMax);
  app.state.dataFileName = env.ReadLine(LongText::kMax);
  app.state.helpFileName = env.ReadLine(LongText::kMax);
  env.Close();
  return true;
}

bool WriteEnvironmentFile(App& app, bool quietly) {
  // Written whole beside the old one and renamed over it: two programs
  // ending at once, or a crash while it is written, never leave it empty
  // or mixed.
  TextFile env(app.files);
  env.CreateReplacement(kEnvironmentFileName, "ORBDEX.ENV");
  if (quietly ? app.files.TakeResult() != 0 : !CheckIo(app)) return false;
  env.SetLineEnd(app.environmentLineEnd);
  // Each name in the host's bytes (typed letters as their UTF-8 under a
  // UTF-8 locale), one line each: a name that would split its line is no
  // name the program can open, and is left out.
  auto line = [&](std::string_view name) {
    std::string host = app.files.HostName(name);
    for (char c : host)
      if (c == '\r' || c == '\n' || c == '\x1a') return std::string();
    return host;
  };
  env.WriteLn(std::string(kProductTitle) + kMakersNotice);
  env.WriteLn(line(app.state.dataFileName));
  env.WriteLn(line(app.state.helpFileName));
  try {
    env.Close();
  } catch (const ProgramExit& e) {
    // A rename the system refused (an immutable file, a sticky folder's
    // rule) changed nothing: said as the file that cannot be made is.
    if (!e.refused) throw;
    if (!quietly) CheckIo(app, e.code);
    return false;
  }
  return true;
}

}  // namespace orbdex
