#include "modeler/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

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

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#else
#error "the ELF machine of this build is not known"
#endif

constexpr bool kSixtyFourBit = sizeof(void*) == 8;
using ElfHeader = std::conditional_t<kSixtyFourBit, Elf64_Ehdr, Elf32_Ehdr>;
using ProgramHeader = std::conditional_t<kSixtyFourBit, Elf64_Phdr, Elf32_Phdr>;
using SectionHeader = std::conditional_t<kSixtyFourBit, Elf64_Shdr, Elf32_Shdr>;

// Whether [offset, offset + count * size) lies inside a file of `fileSize` bytes, without
// overflow.
bool insideFile(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
  if (offset > fileSize) return false;
  return size == 0 || count <= (fileSize - offset) / size;
}

// Why the file is no complete shared object of this machine, or empty. The dynamic loader maps
// what the headers say without checking it against the file's size, so a cut or damaged file
// would otherwise end the process with SIGBUS or SIGSEGV instead of a message.
std::string elfProblem(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string("cannot read: ") + std::strerror(errno);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return "cannot read it to the end";
  const uint64_t size = bytes.size();
  const std::string notLoadable = "not a loadable module: ";
  ElfHeader header{};
  // The loader's own words for these two.
  if (size < sizeof header) return notLoadable + "file too short";
  if (std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return notLoadable + "invalid ELF header";
  std::memcpy(&header, bytes.data(), sizeof header);
  const unsigned char wantClass = kSixtyFourBit ? ELFCLASS64 : ELFCLASS32;
  const unsigned char wantData =
      std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != wantClass || header.e_ident[EI_DATA] != wantData) {
    return notLoadable + "an ELF file of another word size or byte order";
  }
  if (header.e_machine != kMachine) return notLoadable + "an ELF file for another machine";
  if (header.e_type != ET_DYN) return notLoadable + "not a shared object";
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader) ||
      !insideFile(header.e_phoff, header.e_phnum, sizeof(ProgramHeader), size)) {
    return notLoadable + "truncated or damaged (its program headers)";
  }
  for (uint64_t k = 0; k < header.e_phnum; ++k) {
    ProgramHeader program{};
    std::memcpy(&program, bytes.data() + header.e_phoff + k * sizeof program, sizeof program);
    if (!insideFile(program.p_offset, 1, program.p_filesz, size) ||
        program.p_filesz > program.p_memsz) {
      return notLoadable + "truncated or damaged (segment " + std::to_string(k) + ")";
    }
  }
  if (header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(SectionHeader) ||
        !insideFile(header.e_shoff, header.e_shnum, sizeof(SectionHeader), size)) {
      return notLoadable + "truncated or damaged (its section headers)";
    }
    for (uint64_t k = 0; k < header.e_shnum; ++k) {
      SectionHeader section{};
      std::memcpy(&section, bytes.data() + header.e_shoff + k * sizeof section, sizeof section);
      if (section.sh_type != SHT_NOBITS &&
          !insideFile(section.sh_offset, 1, section.sh_size, size)) {
        return notLoadable + "truncated or damaged (section " + std::to_string(k) + ")";
      }
    }
  }
  return {};
}

// Why the file cannot be a module before dlopen sees it, or empty when it may be one.
std::string fileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "no such file" : std::string("cannot read: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "is a directory, not a module file";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  return elfProblem(path);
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
