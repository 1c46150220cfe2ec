// Find's part of the DataFile: reading on from a record for the next one
// that passes a test, the lines that cannot pass counted and passed unread.
// What holds here, as for every read: it starts where PositionAfter stands,
// and leaves position_ at the record last read (kUnknownPosition when it
// stopped within a line it passed), for the file version readFrom_ names.
#include <unistd.h>

#include <cstring>

#include "platform/byte_scan.h"
#include "platform/exit.h"
#include "platform/line_parts.h"
#include "store/datafile.h"

namespace orbdex {

namespace {

// Where Find's text counts in a record line: within one of its values.
constexpr PiecesThatCount kValues{static_cast<char>(kFieldSeparator), kFieldCount, FieldText::kMax};

}  // namespace

std::int64_t DataFile::FindForward(std::int64_t from, std::int64_t last,
                                   const std::function<const char*(const char*, const char*)>& mayHold,
                                   const std::function<bool(const FieldValues&)>& test, FieldValues* out) {
  const char term = LineTerminator(text_.lineEnd());
  return FindForwardWith(
      from, last,
      [&mayHold, term](const char* b, const char* e) {
        // Up to the first byte 26, and the lines before the place counted
        // in a pass of their own.
        if (const void* z = std::memchr(b, '\x1A', static_cast<std::size_t>(e - b)))
          e = static_cast<const char*>(z);
        const char* hit = e - b >= 2 ? mayHold(b, e) : nullptr;
        const char* end = hit ? hit : e;
        return FoldedSearch::Found{hit, end, CountByte(b, end, term)};
      },
      test, out);
}

DataFile::InParts DataFile::CandidateInParts(std::int64_t from, std::int64_t last,
                                             const FoldedSearch& search) {
  PositionAfter(from);
  const long long start = text_.Tell();
  const LineEnd kind = text_.lineEnd();
  // Only a long way through the file as it is read now (PositionAfter has
  // just looked): the lines from `start` on are those after record `from`.
  if (kind == LineEnd::Any || search.size() == 0 || readFrom_.size - start < LinePositions::kPartsFrom ||
      LinePartsToUse() < 2)
    return InParts::NotTried;
  if (int err = fs_.Fault(FileOp::Read, text_.hostPath())) FailFileOp(err, FileOp::Read);
  const PartsFound found = FindInParts(text_.descriptor(), start, readFrom_.size, kind, search, kValues,
                                       LinePartsToUse(), [this] { fs_.Poll(); });
  if (found.err) FailFileOp(found.err, FileOp::Read);
  // Changed meanwhile: what the parts read may be of two versions (the
  // next move finds it changed, and reads it from the start).
  if (!(IdentityOfOpen(text_.descriptor()) == readFrom_)) return InParts::NotTried;
  const std::int64_t record = from + found.terminators + 1;
  if (found.match < 0 || record > last) {
    position_ = kUnknownPosition;
    return InParts::None;
  }
  // The start of the line the text was found in: after the terminator
  // before it (in a Cr file after its LF too), or where the search began.
  long long lineStart = found.lastTerminator < 0 ? start : found.lastTerminator + 1;
  if (kind == LineEnd::Cr && found.lastTerminator >= 0) {
    char next = 0;
    if (::pread(text_.descriptor(), &next, 1, lineStart) == 1 && next == '\n') ++lineStart;
  }
  if (!text_.SeekWithinBuffer(lineStart)) text_.SeekTo(lineStart);
  position_ = record - 1;
  return InParts::AtCandidate;
}

std::int64_t DataFile::FindForward(std::int64_t from, std::int64_t last, const FoldedSearch& search,
                                   const std::function<bool(const FieldValues&)>& test, FieldValues* out) {
  const LineEnd kind = text_.lineEnd();
  // Far to go: the next line with the text in a value is looked for in
  // parts at once, and read and tested here; near the end, line by line.
  for (InParts step; (step = CandidateInParts(from, last, search)) != InParts::NotTried;) {
    if (step == InParts::None) return 0;
    ReadFields(text_, out);
    from = ++position_;
    if (test(*out)) return from;
  }
  // The first place in the buffer where the text lies in a value: a line
  // that holds it only elsewhere (past a value's 40 bytes, after the tenth
  // value, across a separator) is passed here, unread. `b` is a line start
  // (the read position). (A DataFile's lines end in CR or in LF; lines that
  // may end in either are read wherever the text is.)
  const char term = LineTerminator(kind);
  return FindForwardWith(
      from, last,
      [&search, kind, term](const char* b, const char* e) {
        if (kind == LineEnd::Any) return search.FirstInCounting(b, e, term, '\x1A');
        bool passingLine = false;
        const CountingFound f = FirstCountingIn(search, b, b, e, e, true, kind, kValues, &passingLine);
        return FoldedSearch::Found{f.match, f.end, f.counted};
      },
      test, out);
}

template <typename Scan>
std::int64_t DataFile::FindForwardWith(std::int64_t from, std::int64_t last, Scan scan,
                                       const std::function<bool(const FieldValues&)>& test,
                                       FieldValues* out) {
  PositionAfter(from);
  const LineEnd kind = text_.lineEnd();
  const char term = LineTerminator(kind);
  std::int64_t j = from;
  while (j < last && LineFollows(text_)) {
    // The bytes read ahead, a byte 26 included: the scan stops at one.
    std::string_view v = text_.RawBuffered();
    const char* p = v.data();
    const char* line = p;
    if (v.size() >= 2) {
      // The lines before the one where a match may stand (or before the
      // end of the text or the buffer) hold none: they are counted and
      // passed in one go. (A terminator in the buffer's last byte is left:
      // the rest of its line end may be in the next.)
      FoldedSearch::Found f = scan(p, p + v.size());
      const char* limit = f.match ? f.match : f.end - 1;
      std::size_t ends = f.counted - (!f.match && *limit == term ? 1 : 0);
      if (ends > 0) {
        if (static_cast<std::int64_t>(ends) >= last - j) {  // a match could only lie past the last record
          position_ = kUnknownPosition;
          return 0;
        }
        const char* after =
            static_cast<const char*>(::memrchr(p, term, static_cast<std::size_t>(limit - p))) + 1;
        if (kind == LineEnd::Cr && *after == '\n') ++after;
        j += static_cast<std::int64_t>(ends);
        line = after;
      }
    }
    text_.Skip(static_cast<std::size_t>(line - p));
    // The line where a match may stand, or the one at the buffer's edge.
    ++j;
    ReadFields(text_, out);
    position_ = j;
    if (test(*out)) return j;
  }
  position_ = j;
  return 0;
}

}  // namespace orbdex
