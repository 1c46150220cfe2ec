#include "platform/line_parts.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/byte_scan.h"
#include "platform/lines.h"
#include "platform/parallel.h"

namespace orbdex {
namespace {

constexpr std::size_t kBlock = 1 << 17;

ssize_t ReadAt(int fd, char* into, std::size_t n, long long at) {
  ssize_t got;
  do got = ::pread(fd, into, n, static_cast<off_t>(at));
  while (got < 0 && errno == EINTR);
  return got;
}

struct PartJob {
  int fd;
  LineEnd kind;
  long long size;
  std::size_t most;
  const std::atomic<bool>* stop;
  const std::function<void()>* poll;  // only for the part this thread reads
};

// Counts and notes one part (LinePart says what is kept).
void CountPart(const PartJob& job, LinePart& part, char* buf, bool first) {
  const char term = LineTerminator(job.kind);
  // Start i stands for the line after terminator i * every + phase: for
  // part 0 the lines every, 2 every, ... and its own start before them.
  const std::int64_t phase = first ? -1 : 0;
  if (first) part.starts.push_back(part.from);
  auto nextNoted = [&] { return static_cast<std::int64_t>(part.starts.size()) * part.every + phase; };
  for (long long at = part.from; at < part.to && part.textEnd < 0;) {
    if (job.stop->load(std::memory_order_relaxed)) return;
    if (job.poll) (*job.poll)();
    const ssize_t n =
        ReadAt(job.fd, buf, static_cast<std::size_t>(std::min<long long>(kBlock, part.to - at)), at);
    if (n < 0) {
      part.err = errno;
      return;
    }
    if (n == 0) break;  // shorter than it was: its end is the end
    const char* p = buf;
    const char* e = buf + n;
    const std::int64_t before = part.terminators;
    while (p < e) {
      const std::int64_t need = nextNoted() - part.terminators + 1;
      BytePass r = PassBytes(p, e, term, static_cast<std::size_t>(need), '\x1A');
      part.terminators += static_cast<std::int64_t>(r.passed);
      if (static_cast<std::int64_t>(r.passed) == need) {
        // Right after the terminator to note: where the next line starts
        // (in a Cr file after the LF that follows the CR, if one does).
        long long start = at + (r.end - buf);
        if (job.kind == LineEnd::Cr) {
          char next = 0;
          if (r.end < e)
            next = *r.end;
          else if (start < job.size && ReadAt(job.fd, &next, 1, start) != 1)
            next = 0;
          if (next == '\n') ++start;
        }
        part.starts.push_back(start);
        if (part.starts.size() >= job.most) {
          // Full: every other start goes, and `every` doubles.
          for (std::size_t i = 0; 2 * i < part.starts.size(); ++i) part.starts[i] = part.starts[2 * i];
          part.starts.resize((part.starts.size() + 1) / 2);
          part.every *= 2;
        }
        p = r.end;
        continue;
      }
      if (r.end < e) part.textEnd = at + (r.end - buf);  // a byte 26
      e = r.end;
      p = e;
    }
    if (part.terminators > before) {
      const void* t = ::memrchr(buf, term, static_cast<std::size_t>(e - buf));
      part.lastTerminator = at + (static_cast<const char*>(t) - buf);
    }
    at += n;
  }
}

}  // namespace

int LinePartsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // Four reading at once copy from the page cache about twice as fast as
  // one; more add little and take CPUs from other programs.
  return std::clamp(cpus, 1, 4);
}

LineParts CountLinesInParts(int fd, long long from, long long size, LineEnd kind, int count,
                            std::int64_t every, std::size_t most, const std::function<void()>& poll) {
  LineParts result;
  count = std::max(1, count);
  most = std::max<std::size_t>(2, most & ~std::size_t{1});  // even: see the halving
  result.parts.resize(static_cast<std::size_t>(count));
  // Memory for the parts comes from this thread: one that allocated would
  // get an arena of its own from the allocator.
  std::vector<std::unique_ptr<char[]>> buffers;
  for (int i = 0; i < count; ++i) {
    LinePart& part = result.parts[static_cast<std::size_t>(i)];
    part.from = from + (size - from) * i / count;
    part.to = from + (size - from) * (i + 1) / count;
    part.every = std::max<std::int64_t>(1, every);
    part.starts.reserve(most + 1);
    buffers.emplace_back(new char[kBlock]);
  }
  std::atomic<bool> stop{false};
  const PartJob quiet{fd, kind, size, most, &stop, nullptr};
  const PartJob polled{fd, kind, size, most, &stop, &poll};
  RunParts(static_cast<unsigned>(count), [&](unsigned k) {
    const std::size_t i = k;
    try {
      CountPart(i == 0 ? polled : quiet, result.parts[i], buffers[i].get(), i == 0);
    } catch (...) {
      stop.store(true);  // an interrupt: the other parts end at their next block
      throw;
    }
  });
  for (const LinePart& part : result.parts)
    if (part.err && !result.err) result.err = part.err;
  return result;
}

namespace {

struct FindPart {
  long long from = 0, to = 0;
  long long match = -1;
  std::int64_t terminators = 0;
  long long lastTerminator = -1;
  bool textEnded = false;  // a byte 26 before any match
  int err = 0;
};

// Lowers `best` to `part` (the first part with an answer; those after it
// may stop).
void Lower(std::atomic<int>& best, int part) {
  int now = best.load();
  while (part < now && !best.compare_exchange_weak(now, part)) {
  }
}

}  // namespace

PartsFound FindInParts(int fd, long long from, long long size, LineEnd kind, const FoldedSearch& search,
                       int count, const std::function<void()>& poll) {
  count = std::max(1, count);
  const char term = LineTerminator(kind);
  // A match that starts in a block may end in the next: each block is read
  // with the bytes such a match needs after it.
  const std::size_t over = search.size() > 0 ? search.size() - 1 : 0;
  std::vector<FindPart> parts(static_cast<std::size_t>(count));
  std::vector<std::unique_ptr<char[]>> buffers;
  for (int i = 0; i < count; ++i) {
    parts[static_cast<std::size_t>(i)].from = from + (size - from) * i / count;
    parts[static_cast<std::size_t>(i)].to = from + (size - from) * (i + 1) / count;
    buffers.emplace_back(new char[kBlock + over]);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> best{count};  // the first part that found the text or the end of the text
  RunParts(static_cast<unsigned>(count), [&](unsigned k) {
    const int i = static_cast<int>(k);
    FindPart& part = parts[k];
    char* buf = buffers[k].get();
    for (long long at = part.from; at < part.to;) {
      if (stop.load(std::memory_order_relaxed) || best.load(std::memory_order_relaxed) < i) return;
      if (i == 0) {
        try {
          poll();
        } catch (...) {
          stop.store(true);  // an interrupt: the other parts end at their next block
          throw;
        }
      }
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(kBlock, part.to - at));
      const ssize_t got = ReadAt(
          fd, buf, static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n + over), size - at)),
          at);
      if (got < 0) {
        part.err = errno;
        Lower(best, i);
        return;
      }
      if (got == 0) return;  // shorter than it was: its end is the end
      const std::size_t proper = std::min(n, static_cast<std::size_t>(got));
      const FoldedSearch::Found f = search.FirstInCounting(buf, buf + got, term, '\x1A');
      const char* stopAt = f.match ? f.match : f.end;
      std::size_t here = f.counted;  // the terminators of the block's own bytes before stopAt
      if (stopAt > buf + proper) here -= CountByte(buf + proper, stopAt, term);
      const char* scanned = std::min<const char*>(stopAt, buf + proper);
      if (here > 0)
        part.lastTerminator =
            at +
            (static_cast<const char*>(::memrchr(buf, term, static_cast<std::size_t>(scanned - buf))) - buf);
      part.terminators += static_cast<std::int64_t>(here);
      if (f.match && f.match < buf + proper) {
        part.match = at + (f.match - buf);
        Lower(best, i);
        return;
      }
      if (!f.match && f.end < buf + proper) {  // a byte 26: the end of the text
        part.textEnded = true;
        Lower(best, i);
        return;
      }
      at += static_cast<long long>(proper);
      if (proper < n) return;
    }
  });
  PartsFound found;
  for (const FindPart& part : parts) {
    if (part.err) {
      found.err = part.err;
      return found;
    }
    found.terminators += part.terminators;
    if (part.lastTerminator >= 0) found.lastTerminator = part.lastTerminator;
    if (part.match >= 0) {
      found.match = part.match;
      return found;
    }
    if (part.textEnded) break;
  }
  found.match = -1;
  return found;
}

}  // namespace orbdex
