#include "replacement_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/temp_dir.h"

namespace veskel::cli {
namespace {

// Bytes that tell every place apart, so a piece written twice, left out or out of place shows.
std::string countedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = 88172645463325252u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// Pieces of every kind of size against the buffer and the blocks it writes whole (4 KiB of
// 4 MiB): below, at and across a block, the whole buffer, more than it, and a tail that is no
// whole block; in the temporary folder and, where there is one, in /dev/shm, whose file system
// may refuse writes past its cache.
TEST(ReplacementFile, WritesEveryPieceInOrderWhateverItsSize) {
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {1},
      {4095, 1, 4096, 4097},
      {std::size_t{1} << 22},
      {(std::size_t{1} << 22) + 1, 3, (std::size_t{3} << 20) + 5},
      {7, std::size_t{9} << 20, 4096, 12289},
  };
  const testing::TempDir dir;
  std::vector<std::string> folders{dir.file("")};
  std::string shm = "/dev/shm/veskel-cli-XXXXXX";
  if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(shm.data()) != nullptr) {
    folders.push_back(shm + "/");
  }
  for (const std::string& folder : folders) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(folder + ", case " + std::to_string(c));
      std::size_t total = 0;
      for (const std::size_t size : cases[c]) total += size;
      const std::string bytes = countedBytes(total);
      const std::string target = folder + "out" + std::to_string(c);
      ReplacementFile file(target);
      ASSERT_TRUE(file.ok()) << file.error();
      std::size_t at = 0;
      for (const std::size_t size : cases[c]) {
        file.write(std::string_view(bytes).substr(at, size));
        at += size;
      }
      ASSERT_TRUE(file.commit()) << file.error();
      EXPECT_TRUE(testing::readBytes(target) == bytes);
    }
  }
  if (folders.size() > 1) std::filesystem::remove_all(shm);
}

// A write refused past the first buffers (on the thread that writes full buffers while the next
// fills, then on the caller's) fails the commit with the reason, and leaves the target as it was
// with no temporary file beside it. The refusal: a limit on the size of the files this process
// writes.
TEST(ReplacementFile, AWriteRefusedAnywhereFailsTheCommitAndKeepsTheTarget) {
  const testing::TempDir dir;
  const std::string target = dir.write("out.obj", "the old file\n");
  const std::string bytes = countedBytes((std::size_t{13} << 20) + 7);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const std::size_t allowed : {std::size_t{6} << 20, (std::size_t{12} << 20) + 4096}) {
    SCOPED_TRACE(allowed);
    ReplacementFile file(target);
    ASSERT_TRUE(file.ok()) << file.error();
    // Past the limit a write gives EFBIG, where the signal it also sends is ignored.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lower = limit;
    lower.rlim_cur = allowed;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
      file.write(std::string_view(bytes).substr(at, std::size_t{1} << 20));
    }
    const bool committed = file.commit();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(committed);
    EXPECT_EQ(file.error(), target + ": cannot write: " + std::strerror(EFBIG));
  }
  EXPECT_EQ(testing::readBytes(target), "the old file\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.obj"});
}

}  // namespace
}  // namespace veskel::cli
