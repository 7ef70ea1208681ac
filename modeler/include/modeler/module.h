// Loads a plug-in module file the way the host does: dlopen, find `_mod_descrip`, check the
// descriptor and find the "MeshDataEdit" server named "ZR_VESKEL".
#pragma once

#include <memory>
#include <string>

#include "host/host_api.h"

namespace modeler {

class Module {
 public:
  // The loaded module, or null with `error` set to one line that names the file and what is
  // wrong: missing or unreadable file, not a shared library, no `_mod_descrip`, a wrong sync
  // word or interface version, no "MeshDataEdit" server named "ZR_VESKEL".
  static std::unique_ptr<Module> load(const std::string& path, std::string& error);

  ~Module();  // dlclose: the module's memory, its settings included, is gone
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  int32_t startup() const;
  void shutdown() const;
  ActivateFn activateEntry() const { return activate_; }
  const ModuleHeader& header() const { return *header_; }
  const std::string& path() const { return path_; }

 private:
  Module() = default;
  void* library_ = nullptr;
  const ModuleHeader* header_ = nullptr;
  ActivateFn activate_ = nullptr;
  std::string path_;
};

}  // namespace modeler
