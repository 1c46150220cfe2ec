#pragma once
// Work split into parts that run at once, each on a thread of its own.

#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orbdex {

// Calls part(k) for each k in [0, parts), the first on this thread and the
// others on threads of their own (here too when no thread can be had), and
// returns when all are done. The first failure of a part is thrown here,
// after every part has ended. The other threads block every signal: the
// one that reads the keys takes them.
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
    for (; k < parts; ++k)
      threads.emplace_back([&run, k] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        run(k);
      });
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
// than `least` items, and no more than the machine runs at once.
inline unsigned PartsFor(std::size_t n, std::size_t least, unsigned most) {
  unsigned cpus = std::thread::hardware_concurrency();
  if (cpus == 0) cpus = 1;
  std::size_t parts = least ? n / least : n;
  if (parts < 1) parts = 1;
  if (parts > most) parts = most;
  if (parts > cpus) parts = cpus;
  return static_cast<unsigned>(parts);
}

}  // namespace orbdex
