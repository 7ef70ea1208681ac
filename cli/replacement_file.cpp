#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

namespace veskel::cli {

namespace {

// Writes of whole aligned blocks go past the page cache (O_DIRECT) where the file system takes
// them: a new page cache page costs more than the bytes it holds where the system's free memory
// is handed out lazily (about 2 ms a megabyte on one thread in a virtual machine, against a
// fraction of that for the device), and the file is synced before it is renamed anyway. kBlock
// is the alignment of the buffer, of each such write's length and of its place in the file.
constexpr std::size_t kBlock = std::size_t{1} << 12;
constexpr std::size_t kBufferSize = std::size_t{1} << 22;
static_assert(kBufferSize % kBlock == 0);

// The mode a newly created file gets: 0666 less the process's umask. umask can only be read by
// setting it, so it is set back at once; the command is single-threaded here.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool writeToStdout(std::string_view bytes,
                   const std::atomic<bool>* abandon,
                   std::string& outError) {
  if (abandon != nullptr && abandon->load()) {
    outError = "stdout: abandoned";
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      outError = std::string("stdout: cannot write: ") + std::strerror(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> fileToReplace(const std::string& target, std::string& outError) {
  namespace fs = std::filesystem;
  fs::path path = target;
  // As many links as the system itself follows in a path.
  constexpr int kMaxLinks = 40;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path.string();  // a new file
      outError = target + ": cannot write: " + std::strerror(errno);
      return std::nullopt;
    }
    if (S_ISREG(info.st_mode)) return path.string();
    if (!S_ISLNK(info.st_mode)) {
      const char* what = S_ISDIR(info.st_mode)    ? "a folder"
                         : S_ISCHR(info.st_mode)  ? "a character device"
                         : S_ISBLK(info.st_mode)  ? "a block device"
                         : S_ISFIFO(info.st_mode) ? "a FIFO"
                         : S_ISSOCK(info.st_mode) ? "a socket"
                                                  : "not a file";
      outError = target + ": not a regular file (" + what + ")";
      return std::nullopt;
    }
    if (links == kMaxLinks) {
      outError = target + ": cannot write: " + std::strerror(ELOOP);
      return std::nullopt;
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(path, error);
    if (error) {
      outError = target + ": cannot write: " + error.message();
      return std::nullopt;
    }
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
  if (std::optional<std::string> path = fileToReplace(target_, error_)) {
    path_ = std::move(*path);
  } else {
    return;
  }
  // A short hidden name in the same folder, so that it fits beside any name the target may have
  // (a name of 255 bytes has no room for a suffix).
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = folder + ".veskel-XXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  descriptor_ = ::mkstemp(pattern.data());
  if (descriptor_ < 0) {
    setError("cannot create a temporary file beside it", errno);
    return;
  }
  temporary_ = pattern.data();
  buffer_.reset(static_cast<char*>(::operator new (kBufferSize, std::align_val_t{kBlock})));
  // A file system that cannot write past its cache refuses the flag, and gets buffered writes.
  const int flags = ::fcntl(descriptor_, F_GETFL);
  direct_ = flags >= 0 && ::fcntl(descriptor_, F_SETFL, flags | O_DIRECT) == 0;
}

void ReplacementFile::FreeAligned::operator()(char* block) const {
  ::operator delete (block, std::align_val_t{kBlock});
}

ReplacementFile::~ReplacementFile() {
  stopWriter();
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
  while (ok() && !bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), taken);
    buffered_ += taken;
    bytes.remove_prefix(taken);
    if (buffered_ == kBufferSize) flushFull();
  }
}

void ReplacementFile::flushFull() {
  awaitWriter();
  if (!ok()) return;
  if (!writer_.joinable() && !writerRefused_) {
    try {
      spare_.reset(static_cast<char*>(::operator new (kBufferSize, std::align_val_t{kBlock})));
      writer_ = std::thread([this] {
        std::unique_lock<std::mutex> held(lock_);
        while (true) {
          changed_.wait(held, [&] { return pending_ > 0 || stopping_; });
          if (pending_ == 0) return;
          const std::string_view job(spare_.get(), pending_);
          std::string error;
          held.unlock();
          writeAll(job, error);
          held.lock();
          if (writerError_.empty()) writerError_ = std::move(error);
          pending_ = 0;
          changed_.notify_all();
        }
      });
    } catch (...) {
      // No room or no thread: this buffer and the ones after are written here.
      spare_.reset();
      writerRefused_ = true;
    }
  }
  if (writerRefused_) return flush(false);
  // A whole buffer is whole blocks: all of it goes, and the file's end stays aligned.
  {
    const std::lock_guard<std::mutex> guard(lock_);
    std::swap(buffer_, spare_);
    pending_ = buffered_;
  }
  changed_.notify_all();
  buffered_ = 0;
}

void ReplacementFile::awaitWriter() {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> held(lock_);
  changed_.wait(held, [&] { return pending_ == 0; });
  if (ok() && !writerError_.empty()) error_ = writerError_;
}

void ReplacementFile::stopWriter() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (ok() && !writerError_.empty()) error_ = writerError_;
}

void ReplacementFile::flush(bool all) {
  // Every write so far was of whole blocks, so the file's end is still aligned for the next.
  std::size_t written = direct_ ? buffered_ / kBlock * kBlock : buffered_;
  writeAll(std::string_view(buffer_.get(), written), error_);
  if (all && written < buffered_ && ok()) {
    // The file's last bytes are no whole block: they go through the page cache.
    if (!bufferedFromHere()) return setError("cannot write", errno);
    writeAll(std::string_view(buffer_.get() + written, buffered_ - written), error_);
    written = buffered_;
  }
  std::memmove(buffer_.get(), buffer_.get() + written, buffered_ - written);
  buffered_ -= written;
}

bool ReplacementFile::bufferedFromHere() {
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags & ~O_DIRECT) != 0) return false;
  direct_ = false;
  return true;
}

void ReplacementFile::writeAll(std::string_view bytes, std::string& outError) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (outError.empty() && left > 0) {
    if (abandon_ != nullptr && abandon_->load()) {
      outError = target_ + ": abandoned";
      break;
    }
    const ssize_t written = ::write(descriptor_, at, left);
    if (written < 0 && errno == EINTR) continue;
    // A device whose blocks are larger than kBlock refuses the write, as does one after a short
    // write (which leaves the file's end unaligned): the rest goes through the page cache.
    if (written < 0 && errno == EINVAL && direct_) {
      if (bufferedFromHere()) continue;
      errno = EINVAL;
    }
    if (written < 0) {
      setError("cannot write", errno, outError);
      break;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool ReplacementFile::commit() {
  stopWriter();
  if (ok()) flush(true);
  if (!ok()) return false;
  struct stat existing {};
  const mode_t mode =
      ::stat(path_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
  if (::fchmod(descriptor_, mode) != 0) setError("cannot set the permissions", errno);
  if (ok() && ::fsync(descriptor_) != 0) setError("cannot write", errno);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0 && ok()) setError("cannot write", errno);
  if (ok()) abandoned();
  if (ok() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    setError("cannot rename the temporary file over it", errno);
  }
  committed_ = ok();
  return committed_;
}

void ReplacementFile::setError(const char* step, int error, std::string& outError) const {
  outError = target_ + ": " + step + ": " + std::strerror(error);
}

}  // namespace veskel::cli
