// The host's records and function tables as the module sees them: the module descriptor, the
// service lookup, the message and monitor services and the mesh edit. Plain C records; every
// word the host's tables give as a 32-bit word for a text, function, address or handle is
// pointer-sized here, so a 32-bit build has the host's byte offsets and a 64-bit build their
// natural widening. Unnamed words are reserved, zero-filled fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

extern "C" {

// Opaque handles of the host, compared only for equality.
typedef struct PointTag* PointHandle;
typedef struct PolygonTag* PolygonHandle;
typedef struct MeshStateTag* MeshState;

// The value `startup` hands back to the host.
typedef int32_t (*StartupFn)(void);
typedef void (*ShutdownFn)(void);

// The host's service lookup: a service record by name, or null when the host has none.
typedef void* (*GlobalLookup)(const char* name, int32_t useMode);

struct MeshEdit;
// Opens a mesh edit on the current layers; null when none can be opened.
typedef MeshEdit* (*MeshEditBegin)(int32_t reserved0, int32_t reserved1, int32_t mode);

typedef int32_t (*ActivateFn)(int32_t version, GlobalLookup lookup, MeshEditBegin opener);

struct ServerEntry {
  const char* className;
  const char* serverName;
  ActivateFn activate;
};

struct ModuleHeader {
  int32_t syncWord;
  int32_t interfaceVersion;
  int32_t machineCode;
  StartupFn startup;
  ShutdownFn shutdown;
  const ServerEntry* serverTable;
};

// "Info Messages": one line to the user; the second line is always null here.
struct MessageService {
  void (*info)(const char* line1, const char* line2);
  void (*alert)(const char* line1, const char* line2);
};

// A progress monitor; `data` goes first to each operation. `step` gives nonzero when the user
// asked to stop.
struct ProgressMonitor {
  void* data;
  void (*init)(void* data, int32_t total);
  int32_t (*step)(void* data, int32_t increment);
  void (*done)(void* data);
};

// "LWM: Dynamic Monitor".
struct MonitorService {
  ProgressMonitor* (*create)(const char* title, const char* caption);
  void (*destroy)(ProgressMonitor* monitor);
};

struct PointInfo {
  PointHandle handle;
  void* reserved1;
  void* reserved2;
  int32_t flags;  // bit 0: selected
  double position[3];
};

struct PolygonInfo {
  PolygonHandle handle;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  int32_t pointCount;
  const PointHandle* points;
};

enum : int32_t { kPointSelected = 1 };
enum : int32_t { kLayerForeground = 1, kLayerBackground = 2 };

// Scan callbacks: 0 goes on, any other value ends the scan.
typedef int32_t (*PointScanFn)(void* userData, const PointInfo* point);
typedef int32_t (*PolygonScanFn)(void* userData, const PolygonInfo* polygon);

// The mesh edit: a table of words, `state` passed first to every operation.
struct MeshEdit {
  MeshState state;                                                         // word 0
  void* reserved1;                                                         // word 1
  int32_t (*finish)(MeshState state, int32_t error, int32_t mode);         // word 2
  int32_t (*countPoints)(MeshState state, int32_t layer, int32_t mode);    // word 3
  int32_t (*countPolygons)(MeshState state, int32_t layer, int32_t mode);  // word 4
  int32_t (*scanPoints)(MeshState state, PointScanFn callback, void* userData, int32_t layer);
  int32_t (*scanPolygons)(MeshState state,
                          PolygonScanFn callback,
                          void* userData,
                          int32_t layer);                                               // word 6
  const PointInfo* (*pointInfo)(MeshState state, PointHandle point);                    // word 7
  void* reserved8;                                                                      // word 8
  int32_t (*polygonNormal)(MeshState state, PolygonHandle polygon, double* outNormal);  // word 9
  void* reserved10[8];                                                               // words 10-17
  int32_t (*movePoint)(MeshState state, PointHandle point, const double* position);  // word 18
};

}  // extern "C"

namespace veskel::host {

constexpr bool kWide = sizeof(void*) == 8;
constexpr std::size_t word(std::size_t k) { return k * sizeof(void*); }

#define VSK_STANDARD_RECORD(T) \
  static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>, #T)
VSK_STANDARD_RECORD(ServerEntry);
VSK_STANDARD_RECORD(ModuleHeader);
VSK_STANDARD_RECORD(MessageService);
VSK_STANDARD_RECORD(ProgressMonitor);
VSK_STANDARD_RECORD(MonitorService);
VSK_STANDARD_RECORD(PointInfo);
VSK_STANDARD_RECORD(PolygonInfo);
VSK_STANDARD_RECORD(MeshEdit);

static_assert(sizeof(ModuleHeader) == (kWide ? 40 : 24));
static_assert(offsetof(ModuleHeader, syncWord) == 0);
static_assert(offsetof(ModuleHeader, interfaceVersion) == 4);
static_assert(offsetof(ModuleHeader, machineCode) == 8);
static_assert(offsetof(ModuleHeader, startup) == (kWide ? 16 : 12));
static_assert(offsetof(ModuleHeader, shutdown) == (kWide ? 24 : 16));
static_assert(offsetof(ModuleHeader, serverTable) == (kWide ? 32 : 20));

static_assert(sizeof(ServerEntry) == (kWide ? 24 : 12));
static_assert(offsetof(ServerEntry, serverName) == word(1));
static_assert(offsetof(ServerEntry, activate) == word(2));

static_assert(offsetof(PointInfo, handle) == 0);
static_assert(offsetof(PointInfo, flags) == (kWide ? 24 : 12));
static_assert(offsetof(PointInfo, position) == (kWide ? 32 : 16));

static_assert(offsetof(PolygonInfo, handle) == 0);
static_assert(offsetof(PolygonInfo, pointCount) == (kWide ? 32 : 16));
static_assert(offsetof(PolygonInfo, points) == (kWide ? 40 : 20));

static_assert(offsetof(MeshEdit, state) == word(0));
static_assert(offsetof(MeshEdit, finish) == word(2));
static_assert(offsetof(MeshEdit, countPoints) == word(3));
static_assert(offsetof(MeshEdit, countPolygons) == word(4));
static_assert(offsetof(MeshEdit, scanPoints) == word(5));
static_assert(offsetof(MeshEdit, scanPolygons) == word(6));
static_assert(offsetof(MeshEdit, pointInfo) == word(7));
static_assert(offsetof(MeshEdit, polygonNormal) == word(9));
static_assert(offsetof(MeshEdit, movePoint) == word(18));

static_assert(offsetof(ProgressMonitor, data) == word(0));
static_assert(offsetof(ProgressMonitor, init) == word(1));
static_assert(offsetof(ProgressMonitor, step) == word(2));
static_assert(offsetof(ProgressMonitor, done) == word(3));

static_assert(offsetof(MessageService, info) == word(0));
static_assert(offsetof(MessageService, alert) == word(1));
static_assert(offsetof(MonitorService, create) == word(0));
static_assert(offsetof(MonitorService, destroy) == word(1));

// Descriptor constants.
constexpr int32_t kSyncWord = 0x04121994;
constexpr int32_t kInterfaceVersion = 2;
constexpr int32_t kMachineCode = 0x300;
constexpr int32_t kStartupResult = 4;
constexpr int32_t kHostVersion = 1;

constexpr const char kMeshDataEditClass[] = "MeshDataEdit";
constexpr const char kServerName[] = "ZR_VESKEL";
constexpr const char kInfoMessages[] = "Info Messages";
constexpr const char kDynamicMonitor[] = "LWM: Dynamic Monitor";
constexpr const char kPanelServices[] = "LWPanelServices";

}  // namespace veskel::host
