// A file that replaces its target only when complete: written to a temporary file beside the
// target, then renamed over it, so the target is either the old file or the whole new one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace veskel::cli {

// The file that writing to `target` replaces: `target` itself, or where the symbolic link at
// `target` leads, link after link (a link to nothing leads to the file it names, which is then
// created). Nothing, with `outError` set to one line naming `target`, when what is there is no
// regular file (a folder, a device, a FIFO, a socket) or the links do not end.
std::optional<std::string> fileToReplace(const std::string& target, std::string& outError);

// Writes every byte to the standard output, over interruptions and short writes, unless
// `abandon` (null: never) is set first. False with `outError` set to one line ("stdout: ...").
bool writeToStdout(std::string_view bytes, const std::atomic<bool>* abandon, std::string& outError);

class ReplacementFile {
 public:
  // Creates the temporary file ".veskel-XXXXXX" in the directory of the file to replace (see
  // fileToReplace); on failure `ok()` is false and `error()` names the target and the reason.
  // Messages name the target as given.
  explicit ReplacementFile(std::string target);
  // Removes the temporary file unless `commit` succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Once `flag` is set, nothing more is written and `commit` fails ("abandoned"), so that the
  // target stays as it was; null: never.
  void abandonWhen(const std::atomic<bool>* flag) { abandon_ = flag; }

  // Appends bytes (buffered); a write error is kept and reported by `commit` (or by ok() once
  // seen). Where the file system takes them, whole blocks go to the file without the page cache
  // (see kBlock). Each full buffer is written by a thread of the file's own while the next one
  // fills, so the device and the writer's caller work at once.
  void write(std::string_view bytes);
  // Flushes, syncs and closes the temporary file, gives it the target's permissions (or the
  // usual ones for a new file) and renames it over the target. False with `error()` set when
  // any step failed; the target is then untouched.
  bool commit();

 private:
  // Writes the buffer's whole blocks (with `all`, every byte of it) and keeps the rest.
  void flush(bool all);
  // Hands the full buffer to the writing thread (started the first time) and takes the other
  // one to fill; writes it here when no thread can be started.
  void flushFull();
  // Waits until the writing thread has written what it was given, and takes its error.
  void awaitWriter();
  // Ends the writing thread, after what it was given.
  void stopWriter();
  // Clears O_DIRECT: later writes go through the page cache. False, with errno set, when the
  // descriptor keeps it.
  bool bufferedFromHere();
  bool abandoned() {
    if (abandon_ == nullptr || !abandon_->load()) return false;
    if (ok()) error_ = target_ + ": abandoned";
    return true;
  }
  // Writes every byte, or sets `outError`; on the writing thread or the caller's, never both
  // at once.
  void writeAll(std::string_view bytes, std::string& outError);
  void setError(const char* step, int error) { setError(step, error, error_); }
  void setError(const char* step, int error, std::string& outError) const;

  std::string target_;  // as given, for messages
  std::string path_;    // the file to replace
  std::string temporary_;
  struct FreeAligned {
    void operator()(char* block) const;
  };
  std::unique_ptr<char[], FreeAligned> buffer_;
  std::size_t buffered_ = 0;
  // The writing thread and the buffer it writes; `pending_` is handed over and taken back under
  // `lock_`, and so is `writerError_`, the first error it met.
  std::unique_ptr<char[], FreeAligned> spare_;
  std::thread writer_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;  // bytes of spare_ to write; 0: the thread is idle
  bool stopping_ = false;
  bool writerRefused_ = false;  // no thread could be started: every buffer is written here
  std::string writerError_;
  std::string error_;
  int descriptor_ = -1;
  bool direct_ = false;  // whether the descriptor writes past the page cache
  bool committed_ = false;
  const std::atomic<bool>* abandon_ = nullptr;
};

}  // namespace veskel::cli
