// The point-in-triangle test seen along w and the height of a triangle's plane, for corners
// sorted by ascending u. Pure functions: exact comparisons in the written order, because the
// order decides which of two neighbouring triangles owns a point on their shared edge.
#pragma once

#include <cstdint>

namespace veskel {

// 1 when (x, y) lies strictly above the line through (x1, y1) and (x2, y2), else 0. x1 != x2.
int aboveLine(double x, double y, double x1, double y1, double x2, double y2);

// Whether (pu, pv) counts as inside the triangle: a position on a lower edge is outside, on an
// upper edge inside, on a vertical edge inside for the triangles on both sides.
bool insideTriangle(double pu, double pv, const double u[3], const double v[3]);

// The w of the plane through the corners at (pu, pv), by intersecting the line from corner 0
// through the position with edge 1-2. When those lines are parallel it gives w[0]. Only for a
// position insideTriangle accepted; checkedHeight decides whether the result stands.
double heightAt(double pu, double pv, const double u[3], const double v[3], const double w[3]);

// What insideTriangle and heightAt work out from the corners alone: the slopes of aboveLine
// and the side of each edge's opposite corner, heightAt's line through corners 1 and 2 and its
// interpolation slope. Worked out once for a triangle that many positions are tested against,
// by the same operations on the same values as each call makes, so that the forms below that
// take them decide and compute exactly what the written ones do.
struct TriangleLines {
  double slope01, slope02, slope12;  // 0 for a vertical edge (never read then but as m2 = 0)
  double b2;                         // heightAt's intercept of line 1-2 (0 when vertical)
  double wSlope;                     // w over u (wByU) or over v along edge 1-2
  bool never;                        // no extent in u or in v: never inside
  bool vertical01, vertical12;
  int8_t side2, side1, side0;  // aboveLine of the corner opposite edge 01, 02, 12
  bool wByU;
};

TriangleLines triangleLines(const double u[3], const double v[3], const double w[3]);

// insideTriangle and heightAt with the triangle's own parts already worked out.
bool insideTriangle(
    double pu, double pv, const double u[3], const double v[3], const TriangleLines& lines);
double heightAt(double pu,
                double pv,
                const double u[3],
                const double v[3],
                const double w[3],
                const TriangleLines& lines);

}  // namespace veskel
