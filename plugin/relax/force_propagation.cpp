#include "relax/force_propagation.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/frames.h"
#include "host/monitor.h"
#include "relax/neighbour_average.h"

namespace veskel {

void displacePoint(const FitSettings& settings, FitPoint& point, Vec3 anchor, double distance) {
  point.target = point.initial;
  // A Fit point moves along the line toward its anchor, always in the '+' sense.
  const bool fit = isFitMode(settings.fitType);
  const Vec3 centre =
      fit ? anchor : Vec3{settings.center[0], settings.center[1], settings.center[2]};
  const int32_t direction = fit ? kPlus : settings.direction;
  const std::optional<FramedPoint> framed =
      makePointFrame(settings.fitType, direction, centre, point.initial);
  if (!framed) return;  // a Ball or Fit point at its centre has no line to move along
  // The frame's own direction, which a fall-back may have set.
  Uvw moved = framed->position;
  moved.w = framed->frame.direction == kPlus ? moved.w + distance : moved.w - distance;
  const Vec3 target = frameToModel(framed->frame, moved);
  // A place beyond the range of doubles is no place: the point keeps its own.
  if (std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z)) {
    point.target = target;
  }
}

namespace {

// The force distance for a neighbour mean: (forceMove + forcePlus * fallOff^(L - 1)) * m.
double forceDistance(const FitSettings& settings, const NeighbourMean& neighbours) {
  if (!neighbours.level) return 0.0;
  // A whole exponent of 0 or more; std::pow gives 1 for 0^0.
  const double fallOff = std::pow(settings.fallOff, static_cast<double>(*neighbours.level - 1));
  const double distance = (settings.forceMove + settings.forcePlus * fallOff) * neighbours.mean;
  // An overflowing factor (0 times an infinite fall-off gives NaN) has no distance to move by;
  // taking it as none also ends the sweeps, which a NaN, never equal to itself, would keep
  // going for ever.
  return std::isfinite(distance) ? distance : 0.0;
}

// Rings freeze from the inside out: a point is given up once its distance settled and the
// previous sweep gave out no level below its own.
ForceStep giveUpTest(FitPoint& point, int32_t previousSmallest) {
  if (point.level != 0 && point.level <= previousSmallest) {
    point.moved = -1;
    return ForceStep::GivenUp;
  }
  return ForceStep::Unchanged;
}

// The smallest level given out in the current sweep.
void noteLevel(std::optional<int32_t>& smallest, int32_t level) {
  if (!smallest || level < *smallest) smallest = level;
}

}  // namespace

ForceStep settleCandidate(const FitSettings& settings,
                          FitPoint& point,
                          const Vec3& anchor,
                          const NeighbourMean& neighbours,
                          int32_t previousSmallest) {
  const double distance = forceDistance(settings, neighbours);
  // Exact comparisons: only a distance that really changed counts as a change.
  if (distance != 0.0 && distance != point.moveDistance) {
    displacePoint(settings, point, anchor, distance);
    point.moveDistance = distance;
    point.level = *neighbours.level;
    return ForceStep::Changed;
  }
  return giveUpTest(point, previousSmallest);
}

// The plain sweeps, visiting only the candidates whose step can do anything.
// A candidate is evaluated again only when one of its occurrences, or the candidate itself,
// changed (distance, level or anchor) since its last evaluation: otherwise the evaluation
// would read the same values and give the same mean and anchor. A clean candidate without a
// level then does nothing at all; a clean one with a level has a settled distance, so only
// the give-up test remains. The pending set holds the candidates still to visit, in list
// order, so one sweep costs in proportion to what can change, not to the whole list.
bool propagateForce(WorkLists& lists,
                    const ScanData& scan,
                    int32_t total,
                    const FitSettings& settings) {
  const NeighbourTable table = buildNeighbourTable(lists);
  const std::size_t n = table.records.size();
  std::vector<uint64_t> pending((n + 63) / 64, 0);
  std::vector<uint8_t> dirty(n, 1);
  const auto markPending = [&](std::size_t i) { pending[i >> 6] |= uint64_t{1} << (i & 63); };
  const auto markDependents = [&](uint32_t i) {
    for (uint32_t j : table.dependentsOf(i)) {
      dirty[j] = 1;
      markPending(j);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (table.records[i]->moved == 0) markPending(i);
  }

  monitorInit(scan.monitor, total);
  int32_t previousSmallest = 0;
  bool changed = true;
  while (changed) {
    std::optional<int32_t> currentSmallest;
    changed = false;
    for (std::size_t word = 0; word < pending.size(); ++word) {
      // Bits set behind the one being visited wait for the next sweep, as in a plain sweep.
      uint64_t ahead = ~uint64_t{0};
      while (const uint64_t bits = pending[word] & ahead) {
        const int bit = std::countr_zero(bits);
        ahead = bit == 63 ? 0 : ~((uint64_t{2} << bit) - 1);
        const uint32_t i = static_cast<uint32_t>(word * 64 + bit);
        FitPoint& point = *table.records[i];
        const uint64_t mask = uint64_t{1} << bit;
        if (point.moved != 0) {
          pending[word] &= ~mask;
          continue;
        }
        ForceStep outcome;
        if (dirty[i]) {
          dirty[i] = 0;
          const Vec3& anchor = lists.anchorStore[i];
          const Vec3 before = anchor;
          // The mean first: it sets the anchor the step reads.
          const NeighbourMean neighbours = neighbourAverage(lists, i, table.occurrencesOf(i));
          outcome = settleCandidate(settings, point, anchor, neighbours, previousSmallest);
          if (outcome == ForceStep::Changed) {
            changed = true;
            noteLevel(currentSmallest, point.level);
            dirty[i] = 1;  // its own level now filters its neighbours
            markDependents(i);
          } else if (!(anchor == before)) {
            markDependents(i);
          }
        } else {
          outcome = giveUpTest(point, previousSmallest);
        }
        if (outcome == ForceStep::GivenUp) {
          pending[word] &= ~mask;
          if (monitorStepStops(scan.monitor)) {
            monitorDone(scan.monitor);
            return true;
          }
        } else if (outcome == ForceStep::Unchanged && point.level == 0 && !dirty[i]) {
          pending[word] &= ~mask;
        }
      }
    }
    if (currentSmallest) previousSmallest = *currentSmallest;
  }
  monitorDone(scan.monitor);
  return false;
}

}  // namespace veskel
