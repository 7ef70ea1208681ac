#include "geometry/triangle_hit.h"

#include <cmath>

namespace veskel {

int aboveLine(double x, double y, double x1, double y1, double x2, double y2) {
  const double slope = (y2 - y1) / (x2 - x1);
  const double value = slope * (x - x1) + y1;
  // Strict: a position exactly on the line is not above it.
  return value < y ? 1 : 0;
}

bool insideTriangle(double pu, double pv, const double u[3], const double v[3]) {
  // Two comparisons reject a triangle whose v range misses the position; a position level with
  // the lowest or highest corner goes on.
  if (pv < v[0] && pv < v[1] && pv < v[2]) {
    return false;
  }
  if (pv > v[0] && pv > v[1] && pv > v[2]) {
    return false;
  }
  if (v[0] == v[1] && v[0] == v[2]) {
    return false;
  }
  if (u[0] == u[1] && u[0] == u[2]) {
    return false;
  }

  // Each edge: the position must be on corner k's side, comparing "strictly above" with
  // "strictly above", so a lower edge is outside and an upper edge inside. Vertical edges are
  // inclusive, which gives a shared vertical edge to both neighbours.
  if (u[0] == u[1]) {
    if (pu < u[0]) {
      return false;
    }
  } else if (aboveLine(pu, pv, u[0], v[0], u[1], v[1]) !=
             aboveLine(u[2], v[2], u[0], v[0], u[1], v[1])) {
    return false;
  }
  if (u[0] == u[2]) {
    return false;
  }
  if (aboveLine(pu, pv, u[0], v[0], u[2], v[2]) != aboveLine(u[1], v[1], u[0], v[0], u[2], v[2])) {
    return false;
  }
  if (u[1] == u[2]) {
    if (pu > u[1]) {
      return false;
    }
  } else if (aboveLine(pu, pv, u[1], v[1], u[2], v[2]) !=
             aboveLine(u[0], v[0], u[1], v[1], u[2], v[2])) {
    return false;
  }
  return true;
}

namespace {

// heightAt from the position on, given line L2's slope m2 and intercept b2 and the
// interpolation along edge 1-2 at the lines' meeting point (iu, iv).
template <typename AlongEdge>
double heightFrom(double pu,
                  double pv,
                  const double u[3],
                  const double v[3],
                  const double w[3],
                  double m2,
                  double b2,
                  AlongEdge alongEdge) {
  if (pu == u[0] && pv == v[0]) {
    return w[0];
  }

  // Line L1 from corner 0 through the position. A vertical line gets slope 0 and no
  // intercept; the zero intercepts are never read then.
  double m1 = 0.0;
  double b1 = 0.0;
  if (pu != u[0]) {
    m1 = (pv - v[0]) / (pu - u[0]);
    b1 = pv - m1 * pu;
  }

  // Where L1 meets L2. A horizontal L1 also has slope 0; it is told from a vertical one by
  // pv != v[0]. Parallel lines (only for a position next to corner 0, or a triangle flat in
  // (u, v)) give corner 0's height, as the position itself being corner 0 does.
  double iu = 0.0;
  double iv = 0.0;
  if (m1 == 0.0 && pv != v[0]) {
    iu = u[0];
    iv = m2 * u[0] + b2;
  } else if (m2 == 0.0 && v[2] != v[1]) {
    iu = u[2];
    iv = m1 * u[2] + b1;
  } else if (m1 - m2 != 0.0) {
    iu = (b2 - b1) / (m1 - m2);
    iv = m2 * iu + b2;
  } else {
    return w[0];
  }

  const double wI = alongEdge(iu, iv);
  if (std::fabs(pv - v[0]) < std::fabs(pu - u[0])) {
    return (pu - u[0]) * ((wI - w[0]) / (iu - u[0])) + w[0];
  }
  return (pv - v[0]) * ((wI - w[0]) / (iv - v[0])) + w[0];
}

}  // namespace

double heightAt(double pu, double pv, const double u[3], const double v[3], const double w[3]) {
  // Line L2 through corners 1 and 2, slope 0 and no intercept when vertical.
  double m2 = 0.0;
  double b2 = 0.0;
  if (u[2] != u[1]) {
    m2 = (v[2] - v[1]) / (u[2] - u[1]);
    b2 = v[1] - m2 * u[1];
  }
  // Interpolate along the coordinate with the larger span, which keeps the divisors off 0.
  return heightFrom(pu, pv, u, v, w, m2, b2, [&](double iu, double iv) {
    if (std::fabs(v[2] - v[1]) < std::fabs(u[2] - u[1])) {
      return ((w[2] - w[1]) / (u[2] - u[1])) * (iu - u[1]) + w[1];
    }
    return ((w[2] - w[1]) / (v[2] - v[1])) * (iv - v[1]) + w[1];
  });
}

TriangleLines triangleLines(const double u[3], const double v[3], const double w[3]) {
  // Each part by the expression the written tests evaluate it with: aboveLine's slope and the
  // corner's side for each sloped edge, heightAt's m2, b2 and interpolation slope.
  TriangleLines lines{};
  lines.never = (v[0] == v[1] && v[0] == v[2]) || u[0] == u[2];
  lines.vertical01 = u[0] == u[1];
  lines.vertical12 = u[1] == u[2];
  if (!lines.vertical01) {
    lines.slope01 = (v[1] - v[0]) / (u[1] - u[0]);
    lines.side2 = int8_t(aboveLine(u[2], v[2], u[0], v[0], u[1], v[1]));
  }
  if (u[0] != u[2]) {
    lines.slope02 = (v[2] - v[0]) / (u[2] - u[0]);
    lines.side1 = int8_t(aboveLine(u[1], v[1], u[0], v[0], u[2], v[2]));
  }
  if (!lines.vertical12) {
    lines.slope12 = (v[2] - v[1]) / (u[2] - u[1]);
    lines.side0 = int8_t(aboveLine(u[0], v[0], u[1], v[1], u[2], v[2]));
    lines.b2 = v[1] - lines.slope12 * u[1];
  }
  lines.wByU = std::fabs(v[2] - v[1]) < std::fabs(u[2] - u[1]);
  lines.wSlope = lines.wByU ? (w[2] - w[1]) / (u[2] - u[1]) : (w[2] - w[1]) / (v[2] - v[1]);
  return lines;
}

namespace {

// aboveLine's comparison with its slope given.
int aboveSloped(double x, double y, double x1, double y1, double slope) {
  const double value = slope * (x - x1) + y1;
  return value < y ? 1 : 0;
}

}  // namespace

bool insideTriangle(
    double pu, double pv, const double u[3], const double v[3], const TriangleLines& lines) {
  // The written test's steps, each rejection alone (their order does not change a conjunction):
  // the v range, no extent (with corner 0 level with corner 2 in u), the three edges.
  if (pv < v[0] && pv < v[1] && pv < v[2]) return false;
  if (pv > v[0] && pv > v[1] && pv > v[2]) return false;
  if (lines.never) return false;
  if (lines.vertical01) {
    if (pu < u[0]) return false;
  } else if (aboveSloped(pu, pv, u[0], v[0], lines.slope01) != lines.side2) {
    return false;
  }
  if (aboveSloped(pu, pv, u[0], v[0], lines.slope02) != lines.side1) return false;
  if (lines.vertical12) {
    if (pu > u[1]) return false;
  } else if (aboveSloped(pu, pv, u[1], v[1], lines.slope12) != lines.side0) {
    return false;
  }
  return true;
}

double heightAt(double pu,
                double pv,
                const double u[3],
                const double v[3],
                const double w[3],
                const TriangleLines& lines) {
  // The written heightAt with m2, b2 and the interpolation slope given.
  return heightFrom(pu, pv, u, v, w, lines.slope12, lines.b2, [&](double iu, double iv) {
    return lines.wByU ? lines.wSlope * (iu - u[1]) + w[1] : lines.wSlope * (iv - v[1]) + w[1];
  });
}

}  // namespace veskel
