#pragma once
// The spine: start-up, the main key loop, the routing of keys by mode and the
// exit handler.

#include "platform/exit.h"
#include "screen/app.h"
#include "shell/modes.h"

namespace orbdex {

// Runs the whole program on the given console and files; returns the exit code.
// `file`: the DataFile named on the command line, opened instead of the
// EnvironmentFile's (already made ready by PrepareDataFile).
int RunProgram(Console& console, FileSystem& files, const std::string& file = {});
int RunProgram(App& app, const std::string& file = {});

void StartProgram(App& app, const std::string& file = {});
void MainLoop(App& app);
// Hands a key to the current mode; Quit ends the main loop.
LoopAction DispatchKey(App& app, KeyCode code);
// Runs once on every way out; returns the exit status (a failure of its own
// while saving the EnvironmentFile turns a normal end into that failure's code).
int ExitHandler(App& app, const ProgramExit& how);

}  // namespace orbdex
