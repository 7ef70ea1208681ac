#include "relax/force_propagation.h"

#include <cmath>
#include <optional>

#include "host/monitor.h"
#include "projection/frames.h"
#include "relax/neighbour_average.h"

namespace veskel {

void displacePoint(const FitSettings& settings, FitPoint& point, double distance) {
  point.target = point.initial;
  // A Fit point moves along the line toward its anchor, always in the '+' sense.
  const bool fit = isFitMode(settings.fitType);
  const Vec3 centre =
      fit ? point.anchor : Vec3{settings.center[0], settings.center[1], settings.center[2]};
  const int32_t direction = fit ? 0 : settings.direction;
  const std::optional<FramedPoint> framed =
      makePointFrame(settings.fitType, direction, centre, point.initial);
  if (!framed) return;  // a Ball or Fit point at its centre has no line to move along
  // The frame's own direction, which a fall-back may have set.
  Uvw moved = framed->position;
  moved.w = framed->frame.direction == 0 ? moved.w + distance : moved.w - distance;
  const Vec3 target = frameToModel(framed->frame, moved);
  // A place beyond the range of doubles is no place: the point keeps its own.
  if (std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z)) {
    point.target = target;
  }
}

bool propagateForce(WorkLists& lists,
                    const ScanData& scan,
                    int32_t total,
                    const FitSettings& settings) {
  monitorInit(scan.monitor, total);
  // Against 0 in the first sweep, so nobody is given up before every ring had a chance to grow.
  int32_t previousSmallest = 0;
  bool changed = true;
  while (changed) {
    std::optional<int32_t> currentSmallest;
    changed = false;
    for (FitPoint* point = lists.points.head; point != nullptr; point = point->next) {
      if (point->moved != 0) continue;
      const NeighbourMean neighbours = neighbourAverage(lists, *point);
      double distance = 0.0;
      if (neighbours.level) {
        const int32_t level = *neighbours.level;
        // A whole exponent of 0 or more; std::pow gives 1 for 0^0.
        const double fallOff = std::pow(settings.fallOff, static_cast<double>(level - 1));
        distance = (settings.forceMove + settings.forcePlus * fallOff) * neighbours.mean;
        // An overflowing factor (0 times an infinite fall-off gives NaN) has no distance to
        // move by; taking it as none also ends the sweeps, which a NaN, never equal to itself,
        // would keep going for ever.
        if (!std::isfinite(distance)) distance = 0.0;
      }
      // Exact comparisons: only a distance that really changed counts as a change.
      if (distance != 0.0 && distance != point->moveDistance) {
        const int32_t level = *neighbours.level;
        displacePoint(settings, *point, distance);
        point->moveDistance = distance;
        point->level = level;
        changed = true;
        if (!currentSmallest || level < *currentSmallest) currentSmallest = level;
        continue;
      }
      // Rings freeze from the inside out: a point is given up once its distance settled and the
      // previous sweep gave out no level below its own.
      if (point->level != 0 && point->level <= previousSmallest) {
        point->moved = -1;
        if (monitorStepStops(scan.monitor)) {
          monitorDone(scan.monitor);
          return true;
        }
      }
    }
    // Only read again when this sweep changed a point, and then a level was given out.
    if (currentSmallest) previousSmallest = *currentSmallest;
  }
  monitorDone(scan.monitor);
  return false;
}

}  // namespace veskel
