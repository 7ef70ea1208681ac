// The mesh edit: the MeshEdit tables the opener gives during one activation, working over the
// host's Scene.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"

namespace modeler {

class EditSession {
 public:
  explicit EditSession(Host::Impl& impl);
  ~EditSession();
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;

  // The opener handed to the module's activate: MeshEditBegin of the current host.
  static MeshEdit* begin(int32_t reserved0, int32_t reserved1, int32_t mode) noexcept;

  // Forgets every edit of the previous activation.
  void clear();

  struct Edit;

  // The operations of the tables, reached through their C shims.
  MeshEdit* open(int32_t reserved0, int32_t reserved1, int32_t mode);
  int32_t finish(Edit& edit, int32_t error, int32_t mode);
  int32_t countPoints(Edit& edit, int32_t layer, int32_t mode);
  int32_t countPolygons(Edit& edit, int32_t layer, int32_t mode);
  int32_t scanPoints(Edit& edit, PointScanFn callback, void* userData, int32_t layer);
  int32_t scanPolygons(Edit& edit, PolygonScanFn callback, void* userData, int32_t layer);
  const PointInfo* pointInfo(Edit& edit, PointHandle point);
  int32_t polygonNormal(Edit& edit, PolygonHandle polygon, double* outNormal);
  int32_t movePoint(Edit& edit, PointHandle point, const double* position);
  // A move that changed a position, for the count the host keeps.
  void noteMove();

 private:
  Host::Impl& impl_;
  std::vector<std::unique_ptr<Edit>> edits_;
};

}  // namespace modeler
