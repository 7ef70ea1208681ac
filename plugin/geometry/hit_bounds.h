// What makes a hit of the written test (insideTriangle, heightAt) sound: triangles edge-on to
// the search line are no hit, and every accepted height puts the point on its triangle. Pure
// functions of one triangle, corners sorted by ascending u as insideTriangle takes them; the
// bounds and their derivation are in hit_bounds.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry/triangle_hit.h"

namespace veskel {

// True when the triangle is edge-on seen along w: its corners lie on one line, or one corner
// lies so close to the line through the other two that aboveLine's rounding can put it on the
// wrong side, so that the side tests of insideTriangle cannot tell it from that edge. Such a
// triangle is a segment seen along the line and never a hit. The answer is certain: a
// rounding-error filter decides almost always, exact arithmetic decides the rest.
bool edgeOnInUv(const double u[3], const double v[3]);

// The height of a hit that insideTriangle accepted at (pu, pv) on a triangle that is not
// edge-on: heightAt's own result wherever it lies within the proven bound of the triangle's
// plane, a stable form of the same height where heightAt's arithmetic misses it (edge 1-2
// nearly vertical, lines nearly parallel). Nothing when the position lies farther than the
// bound outside the triangle, or the bound cannot be established (coordinates beyond the
// range the proofs cover).
std::optional<double> checkedHeight(
    double pu, double pv, const double u[3], const double v[3], const double w[3]);

// What hitHeightOnePass settled: a hit with its height, no hit, or neither.
enum class HitPass : uint8_t { Hit, NoHit, Unsettled };

// edgeOnInUv and then checkedHeight in one pass, for a position insideTriangle accepted: where
// the coordinates need no scaling and the rounding filters settle every decision, the same
// operations on the same values as the two in turn (the magnitude and the corner differences
// formed once), so the same result: NoHit for an edge-on triangle or no height, Hit with
// checkedHeight's result in `outHeight`. Unsettled everywhere else, where the two must run.
HitPass hitHeightOnePass(double pu,
                         double pv,
                         const double u[3],
                         const double v[3],
                         const double w[3],
                         double& outHeight);

// What hitHeightOnePass works out from the corners alone, by the same operations on the same
// values: whether the one pass covers the corners, its edge-on decision and winding, the
// plane's normal with its error terms. The one pass is these parts and then the position's.
struct OnePassParts {
  double largest;       // the nine corner coordinates' largest magnitude
  double nu, nv, nw;    // the plane's normal, nw the edge-on area's determinant
  double absNu, absNv;  // the sums of the magnitudes of their products
  double error;         // the determinant's rounding bound
  double margin;        // |nw| - error
  bool covered;         // all finite, no scaling needed for the corners
  HitPass edge;         // NoHit: edge-on; Unsettled: the filter cannot tell; Hit: not
  int8_t winding;       // the determinant's filtered sign, 0 when unsettled
};

// A triangle with the parts of its hit test that depend on it alone, for a triangle that many
// points are tested against: insideTriangle(pu, pv, t.u, t.v, t.lines) and hitHeightOnePass(pu,
// pv, t) decide and compute exactly as insideTriangle and hitHeightOnePass on its corners.
struct alignas(64) PreparedTriangle {
  double u[3], v[3], w[3];
  TriangleLines lines;
  OnePassParts parts;
};

PreparedTriangle prepareTriangle(const double u[3], const double v[3], const double w[3]);

HitPass hitHeightOnePass(double pu, double pv, const PreparedTriangle& t, double& outHeight);

}  // namespace veskel
