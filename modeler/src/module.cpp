#include "modeler/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace modeler {

namespace {

using veskel::host::kInterfaceVersion;
using veskel::host::kMeshDataEditClass;
using veskel::host::kServerName;
using veskel::host::kSyncWord;

std::string hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

bool sameText(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

// The first "MeshDataEdit" entry named "ZR_VESKEL"; the table ends at the first null class.
const ServerEntry* findServer(const ServerEntry* table) {
  if (table == nullptr) return nullptr;
  for (const ServerEntry* entry = table; entry->className != nullptr; ++entry) {
    if (sameText(entry->className, kMeshDataEditClass) && sameText(entry->serverName, kServerName))
      return entry;
  }
  return nullptr;
}

// A path without a slash would make dlopen search the library path instead of opening the file.
std::string openablePath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// Why the file cannot be a module before dlopen sees it, or empty when it may be one.
std::string fileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "no such file" : std::string("cannot read: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "is a directory, not a module file";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  return {};
}

// The dynamic loader's reason, without the file name it puts in front: the line names the file
// once already.
std::string loaderReason(const std::string& openedPath) {
  const char* text = ::dlerror();
  std::string why = text != nullptr ? text : "the dynamic loader refused it";
  const std::string prefix = openedPath + ": ";
  if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
  return why;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error) {
  error.clear();
  const auto fail = [&](const std::string& why) -> std::unique_ptr<Module> {
    error = path + ": " + why;
    return nullptr;
  };
  if (const std::string problem = fileProblem(path); !problem.empty()) return fail(problem);

  std::unique_ptr<Module> module(new Module());
  module->path_ = path;
  ::dlerror();
  module->library_ = ::dlopen(openablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module->library_ == nullptr) {
    return fail("not a loadable module: " + loaderReason(openablePath(path)));
  }

  // From here on a failure destroys `module`, which closes the library again.
  const auto* header = static_cast<const ModuleHeader*>(::dlsym(module->library_, "_mod_descrip"));
  if (header == nullptr) return fail("not a module: it does not export _mod_descrip");
  if (header->syncWord != kSyncWord) {
    return fail("wrong sync word " + hex(header->syncWord) + " (expected " + hex(kSyncWord) + ")");
  }
  if (header->interfaceVersion != kInterfaceVersion) {
    return fail("interface version " + std::to_string(header->interfaceVersion) + " (expected " +
                std::to_string(kInterfaceVersion) + ")");
  }
  const ServerEntry* server = findServer(header->serverTable);
  if (server == nullptr) {
    return fail(std::string("no \"") + kMeshDataEditClass + "\" server named \"" + kServerName +
                "\"");
  }
  if (server->activate == nullptr) {
    return fail(std::string("server \"") + kServerName + "\" has no activation entry");
  }
  module->header_ = header;
  module->activate_ = server->activate;
  return module;
}

Module::~Module() {
  if (library_ != nullptr) ::dlclose(library_);
}

// A module without start-up or shut-down functions is served as one whose functions do nothing.
int32_t Module::startup() const { return header_->startup != nullptr ? header_->startup() : 0; }

void Module::shutdown() const {
  if (header_->shutdown != nullptr) header_->shutdown();
}

}  // namespace modeler
