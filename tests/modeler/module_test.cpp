// The module loader: every way a file can fail to be the module is one line naming the file,
// and a good module is found through its descriptor and unloaded again on destruction.
#include "modeler/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "modeler/host.h"
#include "modeler/scene.h"
#include "relay_fixture.h"

namespace modeler::testing {
namespace {

namespace fs = std::filesystem;

// A scratch directory of this test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir()
      : path_(fs::temp_directory_path() / ("modeler_module_test_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ModuleLoad, EachBadFileIsOneLineNamingIt) {
  ScratchDir scratch;
  const fs::path text = scratch.path() / "notes.p";
  std::ofstream(text) << "not a module\n";
  const fs::path missing = scratch.path() / "missing.p";

  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing file", missing.string(), "no such file"},
      {"a directory", scratch.path().string(), "is a directory"},
      {"a text file", text.string(), "not a loadable module: file too short"},
      {"no descriptor", VESKEL_FIXTURE_NO_DESCRIPTOR_PATH, "does not export _mod_descrip"},
      {"wrong sync word", VESKEL_FIXTURE_WRONG_SYNC_PATH,
       "wrong sync word 0x19940412 (expected 0x04121994)"},
      {"wrong version", VESKEL_FIXTURE_WRONG_VERSION_PATH, "interface version 3 (expected 2)"},
      {"no server", VESKEL_FIXTURE_NO_SERVER_PATH,
       "no \"MeshDataEdit\" server named \"ZR_VESKEL\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "stale";
    EXPECT_EQ(Module::load(c.path, error), nullptr);
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find(c.path, 1), std::string::npos) << "named twice: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(ModuleLoad, FindsTheServerBehindOtherRows) {
  std::string error;
  auto module = Module::load(VESKEL_FIXTURE_RELAY_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(module->path(), VESKEL_FIXTURE_RELAY_PATH);
  EXPECT_EQ(module->activateEntry(), module->header().serverTable[1].activate);
  EXPECT_EQ(module->startup(), 4);
}

TEST(ModuleLoad, AReloadStartsFromFreshModuleMemory) {
  Scene scene;
  Host host(scene);
  auto first = std::make_unique<Relay>();
  EXPECT_EQ(host.activate(first->module()), 1);
  EXPECT_EQ(host.activate(first->module()), 2);
  first.reset();

  Relay second;
  EXPECT_EQ(host.activate(second.module()), 1);
}

TEST(ModuleLoad, TheRealModuleLoads) {
  std::string error;
  auto module = Module::load(VESKEL_MODULE_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_STREQ(module->header().serverTable[0].serverName, "ZR_VESKEL");
}

}  // namespace
}  // namespace modeler::testing
