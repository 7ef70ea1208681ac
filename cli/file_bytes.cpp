#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/on_threads.h"

namespace veskel::cli {

ReadOnlyFile::ReadOnlyFile(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the file into `bytes` (of any type with data, size and resize), as readFileBytes says;
// `inStretches` reads the first `size` bytes of a regular file at once, into room not yet
// written, and gives false with errno set when a read failed (0 for a short one).
template <typename Bytes, typename InStretches>
std::optional<Bytes> readInto(const std::string& path,
                              std::string& outError,
                              const std::function<void()>& afterFirstRead,
                              const InStretches& inStretches) {
  const auto cannotRead = [&](int error) {
    outError = path + ": cannot read: " + std::strerror(error);
    return std::nullopt;
  };
  const auto changed = [&] {
    outError = path + ": changed while it was read";
    return std::nullopt;
  };
  const ReadOnlyFile file(path);
  if (file.descriptor() < 0) return cannotRead(errno);
  struct stat before {};
  if (::fstat(file.descriptor(), &before) != 0) return cannotRead(errno);
  if (S_ISDIR(before.st_mode)) return cannotRead(EISDIR);
  // Read straight into the buffer, by the size the file claims and then by chunks until the
  // end, which also serves pipes.
  Bytes bytes;
  std::size_t filled = 0;
  const bool regular = S_ISREG(before.st_mode);
  const std::size_t claimed = regular ? static_cast<std::size_t>(before.st_size) : 0;
  bytes.resize(regular ? claimed + 1 : std::size_t{1} << 16);
  bool first = true;
  if (const std::optional<bool> read = inStretches(file.descriptor(), bytes.data(), claimed)) {
    // A regular file that gives fewer bytes than it claims was cut while it was read.
    if (!*read) return errno == 0 ? changed() : cannotRead(errno);
    filled = claimed;
    first = false;
    afterFirstRead();
    // The stretches' reads leave the file's offset where it was; the rest is read from their end.
    if (::lseek(file.descriptor(), static_cast<off_t>(filled), SEEK_SET) < 0) {
      return cannotRead(errno);
    }
  }
  while (true) {
    const ssize_t got = ::read(file.descriptor(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannotRead(errno);
    if (first) {
      first = false;
      afterFirstRead();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
  }
  bytes.resize(filled);
  // A file written, cut or grown while it was read may have given a mix of its old and new
  // bytes (a cut at a line boundary reads as a shorter mesh); a pipe has no such version.
  struct stat after {};
  if (::fstat(file.descriptor(), &after) != 0) return cannotRead(errno);
  if (regular && !sameVersion(before, after)) return changed();
  return bytes;
}

// Files below this size are read in one read: more threads would cost more than they save (and
// keep address space in their cached stacks, where the limit is low).
constexpr std::size_t kStretchedFile = std::size_t{16} << 20;
constexpr std::size_t kStretch = std::size_t{1} << 20;
// The digest's stretches: what the writer reads again as one part, and holds with the part's
// text while the parts ahead of the file's write are made.
constexpr std::size_t kDigestStretch = std::size_t{1} << 18;

}  // namespace

std::optional<std::string> readFileBytes(const std::string& path,
                                         std::string& outError,
                                         const std::function<void()>& afterFirstRead) {
  return readInto<std::string>(path, outError, afterFirstRead,
                               [](int, char*, std::size_t) { return std::optional<bool>(); });
}

std::optional<FileText> readFileText(const std::string& path,
                                     std::string& outError,
                                     const std::function<void()>& afterFirstRead) {
  const auto inStretches = [](int descriptor, char* to, std::size_t size) -> std::optional<bool> {
    if (size < kStretchedFile) return std::nullopt;
    std::atomic<int> failure{-1};  // -1: none; 0: a short read; else errno
    blocksOnThreads(size, kStretch, [&](std::size_t begin, std::size_t end) {
      while (begin < end && failure.load(std::memory_order_relaxed) < 0) {
        const ssize_t got = ::pread(descriptor, to + begin, end - begin, static_cast<off_t>(begin));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          int expected = -1;
          failure.compare_exchange_strong(expected, got < 0 ? errno : 0);
          return;
        }
        begin += static_cast<std::size_t>(got);
      }
    });
    if (failure.load() < 0) return true;
    errno = failure.load();
    return false;
  };
  return readInto<FileText>(path, outError, afterFirstRead, inStretches);
}

uint64_t textHash(std::string_view block) {
  // Four lanes of 8-byte words, each multiplied and folded (no chain of one lane waits on the
  // others), then the lanes and the block's length mixed together.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  const auto fold = [](uint64_t h) {
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93u;
    return h ^ (h >> 32);
  };
  uint64_t lanes[4] = {1, 2, 3, 4};
  std::size_t at = 0;
  for (; at + 32 <= block.size(); at += 32) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      uint64_t word = 0;
      std::memcpy(&word, block.data() + at + 8 * lane, 8);
      lanes[lane] = fold((lanes[lane] ^ word) * kMultiplier);
    }
  }
  // The last words, the last one filled out with zeros (the length tells them apart).
  for (std::size_t lane = 0; at < block.size(); ++lane, at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, block.data() + at, std::min<std::size_t>(8, block.size() - at));
    lanes[lane] = fold((lanes[lane] ^ word) * kMultiplier);
  }
  uint64_t h = fold(block.size() * kMultiplier);
  for (const uint64_t lane : lanes) h = fold((h ^ lane) * kMultiplier);
  return h;
}

TextDigest textDigest(std::string_view text) {
  TextDigest digest;
  digest.size = text.size();
  // Each stretch ends after the first newline from 256 KiB on (or at the end), so a writer
  // that reads the file again by stretches reads whole lines.
  digest.bounds.push_back(0);
  while (digest.bounds.back() < text.size()) {
    const std::size_t from = digest.bounds.back() + kDigestStretch;
    const std::size_t newline = from < text.size() ? text.find('\n', from - 1) : text.npos;
    digest.bounds.push_back(newline == text.npos ? text.size() : newline + 1);
  }
  digest.blocks.resize(digest.bounds.size() - 1);
  blocksOnThreads(digest.blocks.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b) {
      digest.blocks[b] =
          textHash(text.substr(digest.bounds[b], digest.bounds[b + 1] - digest.bounds[b]));
    }
  });
  return digest;
}

}  // namespace veskel::cli
