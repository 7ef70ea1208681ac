// The relay fixture module, loaded through modeler::Module: a test installs the body of its
// activation and so drives every host service from test code, through a real load.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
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

  // The host's services as the module's activation is handed them.
  using Body = std::function<void(GlobalLookup lookup, MeshEditBegin opener)>;

  // Activates `host` with `body` as the module's activation, which then gives 0.
  int32_t run(Host& host, Body body) {
    current() = std::move(body);
    setBody([](int32_t, GlobalLookup lookup, MeshEditBegin opener) -> int32_t {
      current()(lookup, opener);
      return 0;
    });
    const int32_t result = host.activate(*module_);
    setBody(nullptr);
    current() = nullptr;
    return result;
  }

 private:
  static Body& current() {
    static Body body;
    return body;
  }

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
