// What makes a hit of the written test (insideTriangle, heightAt) sound: triangles edge-on to
// the search line are no hit, and every accepted height puts the point on its triangle. Pure
// functions of one triangle, corners sorted by ascending u as insideTriangle takes them; the
// bounds and their derivation are in hit_bounds.cpp.
#pragma once

#include <optional>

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
enum class HitPass { Hit, NoHit, Unsettled };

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

}  // namespace veskel
