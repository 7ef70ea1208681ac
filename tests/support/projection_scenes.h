// Seeded scenes for the tests that hold the indexed projection against the plain one: height
// fields, spheres, cylinders and triangle soups that favour the places where rounding decides,
// points around a centre and on its fall-back lines, guide polygons over the points, and the
// work lists a run builds from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/vec3.h"
#include "settings/fit_settings.h"
#include "support/random.h"

namespace veskel::test {

struct Guide {
  std::vector<int> points;
  Vec3 normal;
};

struct SceneRecipe {
  std::vector<std::vector<Vec3>> background;
  std::vector<Vec3> points;
  std::vector<Guide> guides;
};

struct Case {
  SceneRecipe scene;
  FitSettings settings;
};

// A height field of quads over a grid of spacing h, cut as quads (the capture fan) or as two
// triangles along either diagonal; the points sit on vertices, on edges and anywhere.
void addGrid(Random& r, SceneRecipe& s, int axis);
// A sphere of latitude-longitude quads (triangles at the poles) around c.
void addSphere(Random& r, SceneRecipe& s, Vec3 c, double radius);
// Points around c: random directions, exactly on the lines through c parallel to the axes (the
// fall-back lines of Ball and Fit, and the line along x that has none), and c itself.
void addPointsAround(Random& r, SceneRecipe& s, Vec3 c, double radius);
// A closed cylinder of quads around the line through c along `axis` (a Pipe target).
void addCylinder(Random& r, SceneRecipe& s, Vec3 c, int axis);
// Triangles that test rounding: random, collinear, with repeated corners, axis-aligned (edge-on
// to the axis-aligned lines), ramps extruded along an axis, and exact duplicates.
void addSoup(Random& r, SceneRecipe& s);
// Guide polygons over the points with stored normals: axis-aligned ones put Fit points on the
// fall-back lines, opposite ones cancel.
void addGuides(Random& r, SceneRecipe& s);

// A seeded case of any mode, axis, direction and setting.
Case makeCase(uint64_t seed);

// The lists as a run builds them: triangles (enlarged and fanned as capture does), guide
// polygons, then one record per point, with anchors kept.
void buildLists(const Case& c, WorkLists& lists);

// Equal to the bit.
bool sameBits(double a, double b);
bool sameBits(const Vec3& a, const Vec3& b);

}  // namespace veskel::test
