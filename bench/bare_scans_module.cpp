// A module for the benchmarks whose activation makes only the host's scans that a Veskel run of
// the same mode makes, each with a callback that does nothing: the background polygons, the
// foreground polygons when bareScansWithGuides(1) was called (Fit), and the foreground points.
// Its time is the floor no plug-in that reads the scene through the host can go below.
#include "host/host_api.h"

namespace {

int32_t withGuides = 0;

int32_t startup() { return veskel::host::kStartupResult; }
void shutdown() {}

int32_t skipPolygon(void*, const PolygonInfo*) { return 0; }
int32_t skipPoint(void*, const PointInfo*) { return 0; }

int32_t activate(int32_t, GlobalLookup, MeshEditBegin opener) {
  MeshEdit* edit = opener(0, 0, 1);
  if (edit == nullptr) return 1;
  MeshState state = edit->state;
  int32_t failed = edit->countPolygons(state, kLayerBackground, 1) < 0 ? 1 : 0;
  failed |= edit->scanPolygons(state, skipPolygon, nullptr, kLayerBackground);
  if (withGuides != 0) {
    failed |= edit->countPolygons(state, kLayerForeground, 1) < 0 ? 1 : 0;
    failed |= edit->scanPolygons(state, skipPolygon, nullptr, kLayerForeground);
  }
  failed |= edit->countPoints(state, kLayerForeground, 1) < 0 ? 1 : 0;
  failed |= edit->scanPoints(state, skipPoint, nullptr, kLayerForeground);
  edit->finish(state, 0, 0);
  return failed != 0 ? 1 : 0;
}

const ServerEntry kServers[] = {
    {/*className=*/veskel::host::kMeshDataEditClass,
     /*serverName=*/veskel::host::kServerName,
     /*activate=*/activate},
    {/*className=*/nullptr, /*serverName=*/nullptr, /*activate=*/nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void bareScansWithGuides(int32_t on) {
  withGuides = on;
}

extern "C" __attribute__((visibility("default"))) const ModuleHeader _mod_descrip = {
    /*syncWord=*/veskel::host::kSyncWord,
    /*interfaceVersion=*/veskel::host::kInterfaceVersion,
    /*machineCode=*/veskel::host::kMachineCode,
    /*startup=*/startup,
    /*shutdown=*/shutdown,
    /*serverTable=*/kServers,
};
