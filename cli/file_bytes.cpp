#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veskel::cli {

namespace {

// The descriptor of an open file, closed on every way out.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY)) {}
  ~OpenFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::optional<std::string> readFileBytes(const std::string& path,
                                         std::string& outError,
                                         const std::function<void()>& afterFirstRead) {
  const auto cannotRead = [&](int error) {
    outError = path + ": cannot read: " + std::strerror(error);
    return std::nullopt;
  };
  const OpenFile file(path);
  if (file.descriptor() < 0) return cannotRead(errno);
  struct stat before {};
  if (::fstat(file.descriptor(), &before) != 0) return cannotRead(errno);
  if (S_ISDIR(before.st_mode)) return cannotRead(EISDIR);
  // Read once, straight into the buffer, by the size the file claims and then by chunks until
  // the end, which also serves pipes.
  std::string bytes;
  std::size_t filled = 0;
  bytes.resize(S_ISREG(before.st_mode) ? static_cast<std::size_t>(before.st_size) + 1
                                       : std::size_t{1} << 16);
  bool first = true;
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
  if (S_ISREG(before.st_mode) && !sameVersion(before, after)) {
    outError = path + ": changed while it was read";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace veskel::cli
