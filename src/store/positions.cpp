#include "store/positions.h"

#include <sys/stat.h>

#include "platform/lines.h"

namespace orbdex {

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool IdentityOfDescriptor(int fd, FileIdentity* id) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  *id = IdentityOfStat(st);
  return true;
}

std::int64_t LinePositions::CountFromStart(TextFile& file) {
  FileIdentity before;
  const bool known = IdentityOfDescriptor(file.descriptor(), &before);
  Begin(0, file.Tell());
  std::int64_t lines = 0;
  for (;;) {
    const std::int64_t step = Next() - lines;
    const std::int64_t passed = SkipLines(file, step);
    lines += passed;
    if (passed < step || file.Eof()) break;
    Note(file.Tell());
  }
  FileIdentity after;
  if (known && IdentityOfDescriptor(file.descriptor(), &after) && after == before) {
    madeFrom_ = after;
    valid_ = true;
  } else {
    Forget();
  }
  return lines;
}

void LinePositions::Begin(std::int64_t line, long long offset) {
  Forget();
  offsets_.reserve(kMaxOffsets);
  base_ = line;
  offsets_.push_back(offset);
}

void LinePositions::Note(long long offset) {
  offsets_.push_back(offset);
  if (offsets_.size() == kMaxOffsets) {
    // Full: every other offset goes, and k doubles.
    for (std::size_t i = 0; 2 * i < offsets_.size(); ++i) offsets_[i] = offsets_[2 * i];
    offsets_.resize(offsets_.size() / 2);
    every_ *= 2;
  }
}

void LinePositions::Seal(int fd) {
  valid_ = !offsets_.empty() && IdentityOfDescriptor(fd, &madeFrom_);
}

void LinePositions::Grew(const FileIdentity& was, int fd) {
  FileIdentity now;
  if (!valid_ || !(was == madeFrom_) || !IdentityOfDescriptor(fd, &now) || now.dev != was.dev ||
      now.ino != was.ino || now.size < was.size) {
    Forget();
    return;
  }
  madeFrom_ = now;
}

LinePositions::Place LinePositions::Before(std::int64_t line, int fd) const {
  FileIdentity now;
  if (!valid_ || line < base_ || !IdentityOfDescriptor(fd, &now) || !(now == madeFrom_)) return {};
  std::size_t i = static_cast<std::size_t>((line - base_) / every_);
  if (i >= offsets_.size()) i = offsets_.size() - 1;
  return {base_ + static_cast<std::int64_t>(i) * every_, offsets_[i]};
}

void LinePositions::Forget() {
  offsets_.clear();
  base_ = 0;
  every_ = 1;
  valid_ = false;
}

}  // namespace orbdex
