#include "replacement_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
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

}  // namespace
}  // namespace veskel::cli
