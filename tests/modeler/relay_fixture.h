// The relay fixture module, loaded through modeler::Module: a test installs the body of its
// activation and so drives every host service from test code, through a real load.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modeler/host.h"
#include "modeler/module.h"

namespace modeler::testing {

extern "C" {
typedef int32_t (*RelayBody)(int32_t version, GlobalLookup lookup, MeshEditBegin opener);
}

class Relay {
 public:
  Relay() {
    std::string error;
    module_ = Module::load(VESKEL_FIXTURE_RELAY_PATH, error);
    EXPECT_NE(module_, nullptr) << error;
  }

  const Module& module() const { return *module_; }

  // Activates `host` with `body` as the module's activation.
  int32_t run(Host& host, RelayBody body) {
    setBody(body);
    const int32_t result = host.activate(*module_);
    setBody(nullptr);
    return result;
  }

 private:
  // The module is already loaded, so this open only finds it; closing it again keeps the load
  // count as Module left it.
  static void setBody(RelayBody body) {
    void* library = ::dlopen(VESKEL_FIXTURE_RELAY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto set = reinterpret_cast<void (*)(RelayBody)>(::dlsym(library, "relaySetBody"));
    ASSERT_NE(set, nullptr);
    set(body);
    ::dlclose(library);
  }

  std::unique_ptr<Module> module_;
};

}  // namespace modeler::testing
