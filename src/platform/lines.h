#pragma once
// Where lines end: the one walker under every reader and writer of lines,
// in memory and in files being read.
//
// The text of a file is its bytes up to the physical end or the first byte
// 26 (Ctrl-Z). Its lines end one of three ways:
//   Cr   every CR ends a line, and an LF right after it belongs to the line
//        end; any other LF is a byte of the line (DataFiles as they are made)
//   Lf   every LF ends a line, and a CR right before it belongs to the line
//        end; any other CR is a byte of the line (a file that went through
//        git, dos2unix or an editor)
//   Any  CR, CR LF and LF alone each end a line (text other programs wrote)
// Bytes after the last line end are a last line of their own, so a text
// that does not end in a line end still has all its lines.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/byte_scan.h"
#include "platform/text_file.h"

namespace orbdex {

// The byte whose every occurrence ends a line (Any: CR, and LF too).
inline constexpr char LineTerminator(LineEnd end) {
  return end == LineEnd::Lf ? '\n' : '\r';
}

// The line end written after each line of a file of that kind.
inline constexpr std::string_view LineEndBytes(LineEnd end) {
  return end == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n");
}

// ---- Lines in memory

// The line that starts at `at` of `text`: its bytes are [at, end), and the
// next line starts at `next`. Without a line end: end == next == size.
struct LineBounds {
  std::size_t end;
  std::size_t next;
};
// The bounds of the line whose terminator (LineTerminator: in an Any text,
// a CR; an LF found first is its own line end) stands at `t` of `text`, a
// line that starts at `at`.
inline LineBounds LineEndingAt(std::string_view text, std::size_t at, std::size_t t, LineEnd kind) {
  const char* b = text.data();
  if (kind == LineEnd::Lf) return {t > at && b[t - 1] == '\r' ? t - 1 : t, t + 1};
  return {t, t + 1 < text.size() && b[t + 1] == '\n' ? t + 2 : t + 1};
}
inline LineBounds LineAt(std::string_view text, std::size_t at, LineEnd kind) {
  const char* b = text.data();
  const std::size_t n = text.size();
  if (at >= n) return {n, n};
  const char term = LineTerminator(kind);
  const void* hit = std::memchr(b + at, term, n - at);
  std::size_t t = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - b) : n;
  if (kind == LineEnd::Any)
    if (const void* lf = std::memchr(b + at, '\n', t - at)) {
      std::size_t l = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
      return {l, l + 1};
    }
  if (t == n) return {n, n};
  return LineEndingAt(text, at, t, kind);
}

// Calls `onLine(line)` for each line of `text` (already cut at a byte 26),
// in order; stops early when it returns false.
template <typename OnLine>
void ForEachLine(std::string_view text, LineEnd kind, OnLine onLine) {
  std::size_t at = 0;
  while (at < text.size()) {
    LineBounds l = LineAt(text, at, kind);
    if (!onLine(text.substr(at, l.end - at))) return;
    at = l.next;
  }
}

// The bytes of a file that hold lines: up to its first byte 26.
inline std::string_view TextPart(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1A'));
}

// How the lines of a file that other programs may have written end, from
// its first `lines` lines (fewer where the file has fewer, at least one):
// Lf when each of them ends in LF and no CR stands in them (a file that
// went through git, dos2unix or an editor), else Cr. Looked for in the
// first 64 KiB from where `file` stands, which stays where it is.
LineEnd LineEndOf(TextFile& file, int lines);

// ---- Lines of a file being read, in bulk

// Passes up to `n` lines of `in` from where it stands, by its own line
// end, or to the end of its text, a read buffer at a time (Any, which no
// DataFile has, a line at a time). The bytes
// passed go to `sink` as they come:
//   sink.Bytes(b, e)  bytes of lines as they stand in the file; a
//                     terminator in the range's last byte may still have
//                     the rest of its line end to come
//   sink.EndAfterCr(lf)  (Cr files) after a range ending in the CR of a
//                     line end: whether an LF followed it (it is passed)
//   sink.CloseLine()  the text ended inside a line: its end is missing
// Returns the lines passed, an unended last line counted too.
template <typename Sink>
std::int64_t WalkLines(TextFile& in, std::int64_t n, Sink& sink) {
  const LineEnd kind = in.lineEnd();
  const char term = LineTerminator(kind);
  std::int64_t done = 0;
  bool open = false;  // bytes of a line not yet ended have been passed
  // Two kinds of line end: a line at a time.
  while (kind == LineEnd::Any && done < n) {
    std::string_view v = in.Buffered();
    if (v.empty()) break;  // the end of the text
    LineBounds l = LineAt(v, 0, kind);
    sink.Bytes(v.data(), v.data() + l.next);
    in.Skip(l.next);
    open = l.end == v.size();
    if (open) continue;
    ++done;
    if (v[l.next - 1] == '\r' && l.next == v.size() && in.Peek() == '\n') {
      static constexpr char kLf[] = "\n";
      sink.Bytes(kLf, kLf + 1);
      in.Skip(1);
    }
  }
  while (kind != LineEnd::Any && done < n) {
    // The bytes read ahead, a byte 26 included: the line ends are passed
    // in bulk and the first byte 26 is looked for in the same pass.
    std::string_view v = in.RawBuffered();
    if (v.empty()) break;  // the physical end
    const char* p = v.data();
    const char* e = p + v.size();
    BytePass r = PassBytes(p, e, term, static_cast<std::size_t>(n - done), '\x1A');
    done += static_cast<std::int64_t>(r.passed);
    if (r.end > p) {
      sink.Bytes(p, r.end);
      in.Skip(static_cast<std::size_t>(r.end - p));
      if (r.end[-1] == term) {
        open = false;
        if (kind == LineEnd::Cr) {
          // The LF of this CR may begin the next buffer.
          bool lf = in.Peek() == '\n';
          if (lf) in.Skip(1);
          sink.EndAfterCr(lf);
        }
      } else {
        // In a Cr file the last line end passed may be a CR LF.
        open = !(kind == LineEnd::Cr && r.passed > 0 && r.end - p >= 2 && r.end[-1] == '\n' &&
                 r.end[-2] == '\r');
      }
    }
    if (r.end < e) break;  // a byte 26: the end of the text
  }
  if (open) {
    sink.CloseLine();
    ++done;
  }
  return done;
}

// A sink that keeps nothing: for counting and passing lines.
struct PassingSink {
  void Bytes(const char*, const char*) {}
  void EndAfterCr(bool) {}
  void CloseLine() {}
};

// A sink that writes the lines to `out` byte for byte, each line end as it
// stands but that in a Cr file a CR alone gets its LF, and an unended last
// line gets its file's line end (CR LF for Any).
struct CopyingSink {
  TextFile& out;
  LineEnd kind;
  void Bytes(const char* b, const char* e) {
    if (kind == LineEnd::Cr)
      while (const char* bare = FindBareCr(b, e)) {
        out.Write(std::string_view(b, static_cast<std::size_t>(bare + 1 - b)));
        out.Write("\n");
        b = bare + 1;
      }
    out.Write(std::string_view(b, static_cast<std::size_t>(e - b)));
  }
  // The LF is written whether or not it was there.
  void EndAfterCr(bool) { out.Write("\n"); }
  void CloseLine() { out.Write(LineEndBytes(kind)); }
};

// How many lines follow from where the file stands; reads it to its end.
inline std::int64_t CountLines(TextFile& file) {
  PassingSink s;
  return WalkLines(file, INT64_MAX, s);
}
// Passes `n` lines, or as many as there are; returns how many it passed.
inline std::int64_t SkipLines(TextFile& file, std::int64_t n) {
  PassingSink s;
  return n > 0 ? WalkLines(file, n, s) : 0;
}
// Copies up to `n` lines from where `in` stands to `out`, as CopyingSink
// writes them; returns how many.
inline std::int64_t CopyLines(TextFile& in, TextFile& out, std::int64_t n) {
  CopyingSink s{out, in.lineEnd()};
  return WalkLines(in, n, s);
}

// ---- One line of a file being read

// Reads the next line piece by piece without ever holding it:
// `onBytes(piece, bytes)` gets the bytes of piece `piece` (from 0) in order,
// in one or more calls, `piece` growing by one at each separator. Then the
// line end is passed. The answer: how many pieces the line has (its
// separators and one), and whether a line end ended it (else the end of
// the text did).
struct ScannedLine {
  std::size_t pieces = 1;
  bool ended = false;
};
template <typename OnBytes>
ScannedLine ScanLinePieces(TextFile& file, unsigned char separator, OnBytes onBytes) {
  const LineEnd kind = file.lineEnd();
  const char term = LineTerminator(kind);
  std::size_t piece = 0;
  // In an Lf file a CR in a buffer's last byte waits: it belongs to the
  // line end when the next buffer begins with an LF.
  bool heldCr = false;
  auto give = [&](const char* p, std::size_t from, std::size_t to) {
    while (const void* sep = std::memchr(p + from, separator, to - from)) {
      std::size_t s = static_cast<std::size_t>(static_cast<const char*>(sep) - p);
      if (s > from) onBytes(piece, std::string_view(p + from, s - from));
      ++piece;
      from = s + 1;
    }
    if (to > from) onBytes(piece, std::string_view(p + from, to - from));
  };
  for (;;) {
    std::string_view v = file.Buffered();
    if (v.empty()) {  // the end of the text ends the line
      if (heldCr) onBytes(piece, "\r");
      return {piece + 1, false};
    }
    const char* p = v.data();
    const void* hit = std::memchr(p, term, v.size());
    std::size_t stop = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : v.size();
    if (kind == LineEnd::Any)
      if (const void* lf = std::memchr(p, '\n', stop))
        stop = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    if (heldCr) {
      heldCr = false;
      if (stop != 0) onBytes(piece, "\r");
    }
    std::size_t to = stop;
    if (kind == LineEnd::Lf && to > 0 && p[to - 1] == '\r') {
      --to;  // before the LF: the line end; at the buffer's end: held
      heldCr = stop == v.size();
    }
    give(p, 0, to);
    if (stop < v.size()) {  // the line end
      char end = p[stop];
      file.Skip(stop + 1);
      if (end == '\r' && file.Peek() == '\n') file.Skip(1);
      return {piece + 1, true};
    }
    file.Skip(v.size());
  }
}

// The next line when it lies whole in the read buffer with its line end:
// the view (valid until the next read) and the line passed. False, with
// nothing read, otherwise.
inline bool TakeBufferedLine(TextFile& file, std::string_view* line) {
  std::string_view v = file.Buffered();
  const LineEnd kind = file.lineEnd();
  LineBounds l = LineAt(v, 0, kind);
  if (l.end == v.size()) return false;  // no line end in the buffer
  // A CR in the buffer's last byte may have its LF in the next one.
  if (kind != LineEnd::Lf && l.next == v.size() && v[l.next - 1] == '\r') return false;
  *line = v.substr(0, l.end);
  file.Skip(l.next);
  return true;
}

}  // namespace orbdex
