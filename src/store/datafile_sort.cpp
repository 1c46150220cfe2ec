// The sort's part of the DataFile: the record lines mapped and indexed,
// then written in the given order. What holds here: a MappedRecords stands
// for the file as it was mapped (its identity); the sorted file takes the
// DataFile's place only while the file at the name is still that one, and
// the table of positions noted as the sorted lines are written holds for
// the file made, from when it is in place.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/exit.h"
#include "platform/parallel.h"
#include "store/datafile.h"
#include "store/line_gather.h"

namespace orbdex {

std::size_t LineIndex::HighOf(std::size_t i) const {
  std::size_t high = 0;
  while (high < wraps_.size() && wraps_[high] <= i) ++high;
  return high;
}

MappedRecords DataFile::MapRecords() {
  MappedRecords r;
  IdentityOnDisk(&r.identity);
  r.map = MapFileOrFail(fs_, text_.hostPath());
  const std::string_view bytes = r.map.bytes();
  // The file is read in parts at once: first for its first byte 26, then
  // for its line ends. Its pages are brought in on the way.
  constexpr std::size_t kLeastPart = 4 << 20;
  const unsigned parts = PartsFor(bytes.size(), kLeastPart, 8);
  auto partFrom = [&](unsigned k) { return k == parts ? bytes.size() : bytes.size() / parts * k; };
  std::vector<std::size_t> ctrlZ(parts, bytes.size());
  RunParts(parts, [&](unsigned k) {
    const std::size_t from = partFrom(k), to = partFrom(k + 1);
    if (const void* z = std::memchr(bytes.data() + from, '\x1A', to - from))
      ctrlZ[k] = static_cast<std::size_t>(static_cast<const char*>(z) - bytes.data());
  });
  const std::string_view text = bytes.substr(0, *std::min_element(ctrlZ.begin(), ctrlZ.end()));
  r.lines = IndexLines(text, text_.lineEnd(), PartsFor(text.size(), kLeastPart, 8),
                       static_cast<std::size_t>(count_));
  return r;
}

LineIndex IndexLines(std::string_view text, LineEnd kind, unsigned parts, std::size_t expected) {
  LineIndex index;
  index.text_ = text;
  // Past the LayoutHeader.
  std::size_t at = 0;
  for (int k = 0; k < kLayoutLines && at < text.size(); ++k) at = LineAt(text, at, kind).next;
  index.lastEnd_ = text.size();
  if (at >= text.size()) return index;

  // Every terminator ends a line; a line starts after its line end unless
  // the text ends there. Each part finds those of its bytes, a stretch at
  // a time in bulk, and keeps where the lines after them start.
  struct Found {
    std::vector<std::uint32_t> low;
    // (the number of a start in `low`, its high 32 bits) where those change
    std::vector<std::pair<std::size_t, std::size_t>> highs;
    bool any = false;
    LineBounds last{};  // the line of the last terminator found
  };
  parts = std::max(1u, parts);
  std::vector<Found> found(parts);
  const char term = LineTerminator(kind);
  auto partFrom = [parts, at, &text](unsigned k) {
    return k == parts ? text.size() : at + (text.size() - at) / parts * k;
  };
  RunParts(parts, [&](unsigned k) {
    const std::size_t from = partFrom(k), to = partFrom(k + 1);
    Found& f = found[k];
    f.low.reserve(expected / parts + 16);
    std::size_t high = SIZE_MAX;
    constexpr std::size_t kStretch = 1 << 16;
    std::vector<std::uint32_t> ends(kStretch);
    for (std::size_t s = from; s < to; s += kStretch) {
      const char* b = text.data() + s;
      const std::size_t len = std::min(kStretch, to - s);
      const std::size_t n = FindBytes(b, b + len, term, ends.data(), len);
      for (std::size_t i = 0; i < n; ++i) {
        // A CR right before an LF is always of the LF's own line, so where
        // the line started does not matter here.
        const LineBounds l = LineEndingAt(text, 0, s + ends[i], kind);
        f.last = l;
        f.any = true;
        if (l.next >= text.size()) continue;
        if ((l.next >> 32) != high) f.highs.emplace_back(f.low.size(), high = l.next >> 32);
        f.low.push_back(static_cast<std::uint32_t>(l.next));
      }
    }
  });
  std::size_t total = 1;
  for (const Found& f : found) total += f.low.size();
  index.low_ = BigArray<std::uint32_t>(total);
  index.low_[0] = static_cast<std::uint32_t>(at);
  for (std::size_t h = 0; h < (at >> 32); ++h) index.wraps_.push_back(0);
  std::vector<std::size_t> place(parts);
  std::size_t next = 1;
  for (unsigned k = 0; k < parts; ++k) {
    place[k] = next;
    for (auto [i, high] : found[k].highs)
      while (high > index.wraps_.size()) index.wraps_.push_back(next + i);
    next += found[k].low.size();
    if (found[k].any) index.lastEnd_ = found[k].last.next < text.size() ? text.size() : found[k].last.end;
  }
  RunParts(parts, [&](unsigned k) {
    std::copy(found[k].low.begin(), found[k].low.end(),
              index.low_.begin() + static_cast<std::ptrdiff_t>(place[k]));
    std::vector<std::uint32_t>().swap(found[k].low);
  });
  return index;
}

bool DataFile::RewriteInOrder(const Layout& layout, MappedRecords& records,
                              std::span<const std::uint32_t> order,
                              const std::function<void(std::int64_t, std::int64_t)>& progress) {
  lastWrite_ = {};
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kSortTempName);
  out.text().SetLineEnd(text_.lineEnd());  // the file keeps its line end
  out.WriteLayout(layout);
  const LineIndex& lines = records.lines;
  const std::int64_t n = static_cast<std::int64_t>(order.size());
  // A file that changes while it is sorted (another program wrote to it, or
  // cut it short under the mapping) is left as it is now: the sort stops
  // as soon as it sees that, at each step of the progress, and once more
  // after its copy is on disk, right before the rename.
  auto changed = [&] {
    FileIdentity now;
    return records.map.damaged() || !IdentityOnDisk(&now) || !(now == records.identity);
  };
  // Where the sorted file's lines start is noted as they are written.
  LinePositions noted;
  std::int64_t written = kLayoutLines;
  noted.Begin(written, out.text().WritePosition());
  {
    // The records in chunks: one begins at each step of the progress,
    // where the checks are made, and none is longer than kChunk records.
    constexpr std::int64_t kChunk = 4096;
    std::vector<std::size_t> firsts;
    std::vector<bool> told;  // by chunk: whether a step begins there
    for (std::int64_t step = 1; step <= n;) {
      // The progress is told when its percentage changes.
      const std::int64_t next = std::min(n + 1, ((step * 100 / n + 1) * n + 99) / 100);
      for (std::int64_t p = step; p < next; p += kChunk) {
        firsts.push_back(static_cast<std::size_t>(p - 1));
        told.push_back(p == step);
      }
      step = next;
    }
    // Helpers for a file large enough to keep them busy: the records'
    // lines all over it wait on memory.
    const unsigned cpus = UsableProcessors();
    const unsigned helpers = n >= kChunk * 16 ? std::clamp(cpus, 1u, 8u) - 1 : 0;
    LineGather gather(lines, order, firsts, out.text().lineEnd(), helpers);
    for (std::size_t c = 0; c < gather.chunks(); ++c) {
      const std::int64_t p = static_cast<std::int64_t>(firsts[c]) + 1;
      if (told[c]) {
        if (changed()) {
          out.Abandon();
          return false;
        }
        progress(p, n);
      }
      const LineGather::Chunk chunk = gather.Take(c);
      const long long at = out.text().WritePosition();
      out.text().Write(chunk.bytes);
      // The lines of the chunk that the table asks for: line `written + j`
      // starts at starts[j], the one after them at its end.
      const std::int64_t after = written + static_cast<std::int64_t>(chunk.lines);
      while (noted.Next() > written && noted.Next() <= after)
        noted.Note(at + chunk.starts[noted.Next() - written]);
      written = after;
    }
  }
  if (changed()) {
    out.Abandon();
    return false;
  }
  out.text().SyncReplacement();
  // The file sorted, held open through the rename: what another program
  // appends to it in the moment before is found there after.
  std::string path;
  UniqueFd sorted;
  if (fs_.Resolve(name_, &path) == 0) sorted.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const FileIdentity opened = sorted ? IdentityOfOpen(sorted.get()) : FileIdentity{};
  if (changed() || opened.dev != records.identity.dev || opened.ino != records.identity.ino) {
    out.Abandon();
    return false;
  }
  const FileIdentity made = IdentityOfOpen(out.text().descriptor());
  // What another program appended in the moment before the rename follows
  // the sorted records; then the file is read anew, as after a change.
  bool late = false;
  try {
    late = InstallReplacement(out, std::move(sorted), records.identity.size, &records);
  } catch (const ProgramExit& e) {
    if (!e.refused) throw;
    lastWrite_.refused = e.code;
    return true;  // not changed by another program: nothing to read anew
  }
  layout_ = layout;
  if (late) {
    ReadWhole();
    return false;
  }
  // Every line is now a whole record, so the count is the number of lines.
  count_ = n;
  Reopen();
  TakeNoted(std::move(noted), made);
  return true;
}

}  // namespace orbdex
