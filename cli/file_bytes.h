// A mesh file's bytes, read once, for every format's reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/default_init_allocator.h"

namespace veskel::cli {

// A file opened for reading, closed on every way out; a descriptor below 0 when it cannot be.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// The whole content of the file at `path` (a regular file or a pipe), read once. Nothing, with
// `outError` set to one line "PATH: cannot read: reason", when it cannot be read or is a folder;
// "PATH: changed while it was read" when its size or modification time changed between the
// start and the end of the read. `afterFirstRead` is called once the first read returned (for
// tests that change the file while it is read).
std::optional<std::string> readFileBytes(
    const std::string& path,
    std::string& outError,
    const std::function<void()>& afterFirstRead = [] {});

// Bytes whose room is not written before the bytes themselves.
using FileText = std::vector<char, veskel::DefaultInitAllocator<char>>;

// readFileBytes into a FileText: a large regular file is read in stretches on all cores, so that
// the pages of its new memory are first touched on all of them, where a string's zero fill takes
// them all on one thread first. `afterFirstRead` is called once those reads returned.
std::optional<FileText> readFileText(
    const std::string& path,
    std::string& outError,
    const std::function<void()>& afterFirstRead = [] {});

// What tells a file's bytes apart from others once they are given back: their number, and a
// 64-bit hash (textHash) of each stretch of whole lines of about 256 KiB, made on all cores.
struct TextDigest {
  std::size_t size = 0;
  std::vector<std::size_t> bounds;  // where each stretch begins, and the end: 0 ... size
  std::vector<uint64_t> blocks;     // one per stretch
  friend bool operator==(const TextDigest&, const TextDigest&) = default;
};

// The hash of one stretch of a digest: any two texts that differ in a byte or in length give
// different hashes but for a chance of about 2^-64.
uint64_t textHash(std::string_view block);
TextDigest textDigest(std::string_view text);

}  // namespace veskel::cli
