#pragma once
// Threads that work beside the main one, and work split into parts that run
// at once, each on a thread of its own.

#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cpu.h"

namespace orbdex {

// The signals a worker thread leaves to the thread that takes them (the one
// that reads the keys, or a tool's main thread, whose handlers may only set
// flags or clean up between steps that no signal splits): every signal but
// those a thread's own fault raises on it. SIGBUS (a page of a mapped file
// another program cut short), SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS and
// SIGABRT (abort) stay open: blocked, such a signal ends the process at once
// instead of reaching its handler (the SIGBUS handler that mends the page).
inline sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, fault);
  return set;
}

// A thread running `work`, the asynchronous signals blocked from its first
// instruction on: they are blocked on this thread while the new one is made
// (it starts with this thread's mask) and put back after, so that one that
// comes meanwhile waits for this thread. Every worker thread is started
// here. Throws std::system_error when no thread can be had.
template <typename Work>
std::thread StartWorker(Work&& work) {
  const sigset_t async = AsynchronousSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &async, &before);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::forward<Work>(work));
}

// Calls part(k) for each k in [0, parts), the first on this thread and the
// others on threads of their own (here too when no thread can be had), and
// returns when all are done. The first failure of a part is thrown here,
// after every part has ended. The other threads are workers
// (StartWorker): the asynchronous signals are this thread's to take.
template <typename Part>
void RunParts(unsigned parts, Part part) {
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](unsigned k) {
    try {
      part(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  unsigned k = 1;
  try {
    threads.reserve(parts);
    for (; k < parts; ++k) threads.push_back(StartWorker([&run, k] { run(k); }));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (parts > 0) run(0);
  for (unsigned rest = k; rest < parts; ++rest) run(rest);
  for (std::thread& t : threads) t.join();
  for (std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// How many parts work on `n` items at once: at most `most`, none smaller
// than `least` items, and no more than the processors this process may run
// on (UsableProcessors, from its affinity mask).
inline unsigned PartsFor(std::size_t n, std::size_t least, unsigned most) {
  const unsigned cpus = UsableProcessors();
  std::size_t parts = least ? n / least : n;
  if (parts < 1) parts = 1;
  if (parts > most) parts = most;
  if (parts > cpus) parts = cpus;
  return static_cast<unsigned>(parts);
}

}  // namespace orbdex
