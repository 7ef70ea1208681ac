// A fresh directory for one test's files, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veskel::cli::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskel-cli-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX, so it needs the string's own writable
    // buffer.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code to fill, a failed removal is dropped instead of thrown out of the
    // destructor, which would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would share one directory, and the first to go would remove it under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a command is given its path.
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }

  // The names in the directory, sorted.
  std::vector<std::string> names() const { return namesIn(path_); }

  // The names in `folder`, sorted.
  static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty one.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace veskel::cli::testing
