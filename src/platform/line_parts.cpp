#include "platform/line_parts.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/byte_scan.h"
#include "platform/lines.h"
#include "platform/parallel.h"

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define ORBDEX_LP_X86 1
#include <immintrin.h>
#endif

namespace orbdex {
namespace {

constexpr std::size_t kBlock = 1 << 17;
// The most bytes a part of a search reads back for the start of a line
// that began before its block.
constexpr std::size_t kMostBack = 1 << 16;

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
  const int cpus = static_cast<int>(UsableProcessors());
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

// Whether a match of `size` bytes at `match` (its buffer ending at `e`)
// reaches past its piece: a separator or line end in it (in an Lf file a
// CR right before the LF is the line end's too).
bool CrossesAPiece(const char* match, const char* e, std::size_t size, char sep, LineEnd kind) {
  if (std::memchr(match, sep, size) || std::memchr(match, LineTerminator(kind), size)) return true;
  return kind == LineEnd::Lf && size > 0 && match[size - 1] == '\r' && match + size < e &&
         match[size] == '\n';
}

}  // namespace

MatchPlace PlaceOfMatch(const char* b, const char* match, const char* e, std::size_t size, bool bIsLineStart,
                        LineEnd kind, const PiecesThatCount& where) {
  const char term = LineTerminator(kind);
  const char sep = where.separator;
  if (size > where.pieceBytes || where.pieces < 1 || CrossesAPiece(match, e, size, sep, kind))
    return MatchPlace::NotHere;
  // Its piece starts after the nearest separator or line end before it, at
  // most `reach` bytes before it; in a Cr file a line starts after the LF
  // that follows the CR, if one does (so the line end may stand one byte
  // further back).
  const std::size_t reach = where.pieceBytes - size;
  const std::size_t window = reach + (kind == LineEnd::Cr ? 2 : 1);
  const bool cut = static_cast<std::size_t>(match - b) < window;  // the window reaches back past b
  const char* low = cut ? b : match - window;
  auto last = [](const char* from, const char* to, char c) {
    return static_cast<const char*>(::memrchr(from, c, static_cast<std::size_t>(to - from)));
  };
  const char* atSep = last(low, match, sep);
  const char* atEnd = last(atSep ? atSep + 1 : low, match, term);
  const char* pieceStart;
  if (atEnd) {
    pieceStart = kind == LineEnd::Cr && atEnd[1] == '\n' ? atEnd + 2 : atEnd + 1;
  } else if (atSep) {
    pieceStart = atSep + 1;
  } else if (cut) {
    if (!bIsLineStart) return MatchPlace::NeedEarlier;
    pieceStart = b;
  } else {
    return MatchPlace::NotHere;  // its piece starts further back
  }
  if (pieceStart > match || static_cast<std::size_t>(match - pieceStart) > reach) return MatchPlace::NotHere;
  if (atEnd || !atSep) return MatchPlace::Counts;  // the line's first piece
  // Which piece: the separators between the line's start and this one's
  // (as many as there are before `b` when the line starts before it).
  const char* lineEnd = last(b, atSep, term);
  const std::size_t piece = CountByte(lineEnd ? lineEnd + 1 : b, pieceStart, sep);
  if (piece >= static_cast<std::size_t>(where.pieces)) return MatchPlace::NotInLine;
  return lineEnd || bIsLineStart ? MatchPlace::Counts : MatchPlace::NeedEarlier;
}

namespace {

// What the scans for a text where it counts work with, worked out once.
struct CountingSearch {
  const FoldedSearch* search;
  std::size_t size;
  LineEnd kind;
  char term;
  PiecesThatCount where;
  std::size_t reach;  // the most bytes between a piece's start and a match that counts
  int window;         // the bytes before a match where its piece's start (or the line end before) may stand
  bool stopInText;    // a byte 26 in the text
  bool crAtEnd;       // an Lf file's text ending in CR (the line end's when the LF follows)
  // The text's first 32 bytes as FoldOf gives them: a place's 32 bytes
  // or'd with `masks` equal `values` where they match.
  unsigned char values[32], masks[32];
};

// A place's byte matches text byte `c` when the byte or'd with `mask` is
// `value`: a capital matches its small letter too (the bit that tells them
// apart set on both sides); a small letter matches nothing (the text is in
// capitals, and a place's byte is folded to them).
struct FoldedByte {
  unsigned char value, mask;
};
constexpr FoldedByte FoldOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return {static_cast<unsigned char>(c | 0x20), 0x20};
  if (c >= 'a' && c <= 'z') return {0, 0x20};
  return {c, 0};
}

// FirstCountingIn byte by byte: what every other level must give.
namespace bytewise {

CountingFound FirstCounting(const CountingSearch& s, const char* b, const char* from, const char* own,
                            const char* e, bool bIsLineStart, bool* passingLine) {
  std::size_t counted = 0;
  for (const char* at = from; at < own; ++at) {
    if (*at == '\x1A') return {nullptr, at, counted, false};
    if (!*passingLine && static_cast<std::size_t>(e - at) >= s.size && s.search->MatchesAt(at) &&
        !(s.stopInText && std::memchr(at, '\x1A', s.size))) {
      switch (PlaceOfMatch(b, at, e, s.size, bIsLineStart, s.kind, s.where)) {
        case MatchPlace::Counts: return {at, at, counted, false};
        case MatchPlace::NeedEarlier: return {at, at, counted, true};
        case MatchPlace::NotInLine: *passingLine = true; break;
        case MatchPlace::NotHere: break;
      }
    }
    if (*at == s.term) {
      ++counted;
      *passingLine = false;
    }
  }
  return {nullptr, own, counted, false};
}

}  // namespace bytewise

#if ORBDEX_LP_X86
#define ORBDEX_LP_NS sse2
#define ORBDEX_LP_WIDTH 16
#define ORBDEX_LP_TARGET
#include "platform/line_parts_kernel.inc"
#undef ORBDEX_LP_NS
#undef ORBDEX_LP_WIDTH
#undef ORBDEX_LP_TARGET

#define ORBDEX_LP_NS avx2
#define ORBDEX_LP_WIDTH 32
#define ORBDEX_LP_TARGET __attribute__((target("avx2,popcnt")))
#include "platform/line_parts_kernel.inc"
#undef ORBDEX_LP_NS
#undef ORBDEX_LP_WIDTH
#undef ORBDEX_LP_TARGET
#endif

CountingFound FirstCountingAt(ScanLevel level, const FoldedSearch& search, const char* b, const char* from,
                              const char* own, const char* e, bool bIsLineStart, LineEnd kind,
                              const PiecesThatCount& where, bool* passingLine) {
  const char term = LineTerminator(kind);
  const std::string_view text = search.text();
  // A text with a separator or a line end in it counts nowhere: only the
  // line ends up to the end of the text are counted.
  if (text.empty() || text.size() > where.pieceBytes || where.pieces < 1 ||
      text.find(where.separator) != std::string_view::npos || text.find(term) != std::string_view::npos) {
    const void* z = std::memchr(from, '\x1A', static_cast<std::size_t>(own - from));
    const char* end = z ? static_cast<const char*>(z) : own;
    return {nullptr, end, CountByte(from, end, term), false};
  }
  const std::size_t reach = where.pieceBytes - text.size();
  CountingSearch s{&search,
                   text.size(),
                   kind,
                   term,
                   where,
                   reach,
                   static_cast<int>(reach) + (kind == LineEnd::Cr ? 2 : 1),
                   text.find('\x1A') != std::string_view::npos,
                   kind == LineEnd::Lf && text.back() == '\r',
                   {},
                   {}};
  for (std::size_t i = 0; i < text.size() && i < sizeof s.values; ++i) {
    const FoldedByte f = FoldOf(static_cast<unsigned char>(text[i]));
    s.values[i] = f.value;
    s.masks[i] = f.mask;
  }
  if (level > BestScanLevel()) level = BestScanLevel();
  switch (level) {
#if ORBDEX_LP_X86
    case ScanLevel::Avx2: return avx2::FirstCounting(s, b, from, own, e, bIsLineStart, passingLine);
    case ScanLevel::Sse2: return sse2::FirstCounting(s, b, from, own, e, bIsLineStart, passingLine);
#endif
    default: return bytewise::FirstCounting(s, b, from, own, e, bIsLineStart, passingLine);
  }
}

}  // namespace

CountingFound FirstCountingIn(const FoldedSearch& search, const char* b, const char* from, const char* own,
                              const char* e, bool bIsLineStart, LineEnd kind, const PiecesThatCount& where,
                              bool* passingLine) {
  return FirstCountingAt(BestScanLevel(), search, b, from, own, e, bIsLineStart, kind, where, passingLine);
}

CountingFound scan_at::FirstCountingIn(ScanLevel level, const FoldedSearch& search, const char* b,
                                       const char* from, const char* own, const char* e, bool bIsLineStart,
                                       LineEnd kind, const PiecesThatCount& where, bool* passingLine) {
  return FirstCountingAt(level, search, b, from, own, e, bIsLineStart, kind, where, passingLine);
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
                       const PiecesThatCount& where, int count, const std::function<void()>& poll) {
  count = std::max(1, count);
  const char term = LineTerminator(kind);
  const std::size_t textSize = search.size();
  // A match that starts in a block may end in the next: each block is read
  // with the bytes such a match needs after it, and the one after that (an
  // Lf file's CR before its LF).
  const std::size_t over = textSize;
  std::vector<FindPart> parts(static_cast<std::size_t>(count));
  std::vector<std::unique_ptr<char[]>> buffers, earlier;
  for (int i = 0; i < count; ++i) {
    parts[static_cast<std::size_t>(i)].from = from + (size - from) * i / count;
    parts[static_cast<std::size_t>(i)].to = from + (size - from) * (i + 1) / count;
    buffers.emplace_back(new char[kBlock + over]);
    earlier.emplace_back(new char[kMostBack + over + 1]);  // and the byte after a match
  }
  std::atomic<bool> stop{false};
  std::atomic<int> best{count};  // the first part that found the text or the end of the text
  RunParts(static_cast<unsigned>(count), [&](unsigned k) {
    const int i = static_cast<int>(k);
    FindPart& part = parts[k];
    char* buf = buffers[k].get();
    // Where a match whose line began before the block stands: the line's
    // bytes before it read back from the file (a few KiB, more while the
    // line is longer, up to kMostBack). Further back than that, it counts:
    // the caller reads the line and tells.
    auto place = [&](long long at, const char* match) {
      MatchPlace p = MatchPlace::NeedEarlier;
      const long long matchAt = at + (match - buf);
      for (long long back = 4096; p == MatchPlace::NeedEarlier; back *= 2) {
        if (back > static_cast<long long>(kMostBack)) return MatchPlace::Counts;
        const long long low = std::max(from, matchAt - back);
        char* bytes = earlier[k].get();
        const std::size_t want =
            static_cast<std::size_t>(std::min(matchAt + static_cast<long long>(textSize) + 1, size) - low);
        const ssize_t got = ReadAt(fd, bytes, want, low);
        if (got < matchAt - low + static_cast<long long>(textSize)) return MatchPlace::Counts;
        p = PlaceOfMatch(bytes, bytes + (matchAt - low), bytes + got, textSize, low == from, kind, where);
      }
      return p;
    };
    // Whether the line of the last match cannot hold the text where it
    // counts: its other matches are passed unlooked at.
    bool passingLine = false;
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
      const char* own = buf + proper;  // the block's own bytes end here
      const char* end = buf + got;
      // The last stretch that held terminators: where the last one stands
      // is looked for once, when the block is done.
      const char* termsFrom = nullptr;
      const char* termsTo = nullptr;
      auto noteLastTerminator = [&] {
        if (termsFrom)
          part.lastTerminator = at + (static_cast<const char*>(::memrchr(
                                          termsFrom, term, static_cast<std::size_t>(termsTo - termsFrom))) -
                                      buf);
      };
      // The block a stretch at a time: up to the next match that counts, or
      // to one whose line began before the block, looked at here.
      for (const char* p = buf; p < own;) {
        const CountingFound f =
            FirstCountingIn(search, buf, p, own, end, at == from, kind, where, &passingLine);
        if (f.counted > 0) {
          termsFrom = p;
          termsTo = f.end;
          part.terminators += static_cast<std::int64_t>(f.counted);
        }
        if (f.match) {
          const MatchPlace judged = f.needEarlier ? place(at, f.match) : MatchPlace::Counts;
          if (judged == MatchPlace::Counts) {
            part.match = at + (f.match - buf);
            noteLastTerminator();
            Lower(best, i);
            return;
          }
          passingLine = judged == MatchPlace::NotInLine;
          p = f.match + 1;
          continue;
        }
        if (f.end < own) {  // a byte 26: the end of the text
          part.textEnded = true;
          noteLastTerminator();
          Lower(best, i);
          return;
        }
        break;
      }
      noteLastTerminator();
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
