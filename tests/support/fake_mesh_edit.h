// A mesh edit with just enough behind it for the capture callbacks: points by handle (handle k
// is points[k - 1]) and one normal for every polygon handle below `normals.size() + 1`.
#pragma once

#include <vector>

#include "host/host_api.h"
#include "host/scan_data.h"

namespace veskel::testing {

struct FakeMeshEdit {
  std::vector<PointInfo> points;
  std::vector<std::vector<double>> normals;  // empty entry: the host has no normal
  int steps = 0;
  int stopAtStep = 0;  // the k-th monitor step asks to stop; 0 never
  MeshEdit edit{};
  ProgressMonitor monitor{};
  ScanData scan{};

  FakeMeshEdit();
  PointHandle addPoint(double x, double y, double z);
  PolygonInfo polygon(PolygonHandle handle, const std::vector<PointHandle>& points);

 private:
  std::vector<std::vector<PointHandle>> polygonPoints_;
};

}  // namespace veskel::testing
