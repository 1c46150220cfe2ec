#include "tools/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace orbdex::tools {
namespace {

// What the handler may read: set only while the signals are held.
char gTemporary[PATH_MAX + 1];
volatile sig_atomic_t gHaveTemporary = 0;

void OnSignal(int sig) {
  if (gHaveTemporary) ::unlink(gTemporary);
  // SA_RESETHAND gave the signal its default action back: once this
  // handler returns, it ends the process.
  ::raise(sig);
}

sigset_t Ending() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_mask = Ending();
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored when the tool started (nohup, a shell's background
    // job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
  sigset_t set = Ending();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void RemoveOnSignal(const std::string& path) {
  gHaveTemporary = 0;
  if (path.empty() || path.size() > PATH_MAX) return;
  std::memcpy(gTemporary, path.c_str(), path.size() + 1);
  gHaveTemporary = 1;
}

}  // namespace orbdex::tools
