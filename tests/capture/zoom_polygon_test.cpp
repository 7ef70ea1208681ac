/*
 * Checks zoomPolygonCorners, which moves the corners of a polygon in place, away from their
 * centroid and by a fixed distance rather than a factor. The first test compares hand-worked
 * polygons exactly, among them the cases where a corner has no sideways offset. The second
 * recomputes the push for a skew quad from the formula and allows for rounding.
 */
#include "capture/zoom_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veskel {
namespace {

TEST(ZoomPolygonCorners, PushesEachCornerByTheSettingAwayFromTheCentroid) {
  // Corner (1, 1, 0) of the square lies in the direction (s, s, 0) from the centroid, a vector of
  // length 1, so zoom 1 moves it to (1 + s, 1 + s, 0).
  const double s = std::sqrt(0.5);
  // The sign of the zoom matters only for corners with no x or y offset. With zoom -2, (1, 0, 0)
  // goes out to (3, 0, 0), but (0, 0, 1) goes to 1 - 2 = -1. A corner on the centroid moves along
  // z by the signed zoom.
  const struct {
    const char* name;
    std::vector<Vec3> corners;
    double zoom;
    std::vector<Vec3> enlarged;
  } cases[] = {
      {"square, zoom 1",
       {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}},
       1.0,
       {{1 + s, 1 + s, 0}, {-1 - s, 1 + s, 0}, {-1 - s, -1 - s, 0}, {1 + s, -1 - s, 0}}},
      {"square, zoom -1 enlarges alike",
       {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}},
       -1.0,
       {{1 + s, 1 + s, 0}, {-1 - s, 1 + s, 0}, {-1 - s, -1 - s, 0}, {1 + s, -1 - s, 0}}},
      {"square in the plane x = 5 (every dx is 0)",
       {{5, 1, 1}, {5, -1, 1}, {5, -1, -1}, {5, 1, -1}},
       1.0,
       {{5, 1 + s, 1 + s}, {5, -1 - s, 1 + s}, {5, -1 - s, -1 - s}, {5, 1 + s, -1 - s}}},
      {"corners straight above and below the centroid, zoom 2",
       {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
       2.0,
       {{0, 0, 3}, {3, 0, 0}, {0, 0, -3}, {-3, 0, 0}}},
      {"corners straight above and below the centroid, zoom -2",
       {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
       -2.0,
       {{0, 0, -1}, {3, 0, 0}, {0, 0, 1}, {-3, 0, 0}}},
      {"all corners on the centroid, zoom 0.5",
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       0.5,
       {{1, 2, 3.5}, {1, 2, 3.5}, {1, 2, 3.5}}},
      {"all corners on the centroid, zoom -0.5",
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       -0.5,
       {{1, 2, 2.5}, {1, 2, 2.5}, {1, 2, 2.5}}},
      {"zoom 0", {{1, 1, 0}, {-1, 1, 2}, {0, -3, 0}}, 0.0, {{1, 1, 0}, {-1, 1, 2}, {0, -3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> corners = c.corners;
    zoomPolygonCorners(corners.data(), static_cast<int>(corners.size()), c.zoom);
    for (std::size_t i = 0; i < corners.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "corner " << i);
      EXPECT_EQ(corners[i], c.enlarged[i]);
    }
  }
}

TEST(ZoomPolygonCorners, PushIsAlongTheLineFromTheCentroid) {
  // A skew quad: every push has length |zoom| and points from the centroid (0.5, 0.75, 0.25)
  // through the corner as it was.
  const std::vector<Vec3> original = {{2, 0, 1}, {0.5, 3, -1}, {-1, 0.5, 0.5}, {0.5, -0.5, 0.5}};
  const Vec3 centroid{0.5, 0.75, 0.25};
  for (const double zoom : {0.3, -0.3, 4.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    // The call overwrites its input, so each zoom starts from a fresh copy.
    std::vector<Vec3> corners = original;
    zoomPolygonCorners(corners.data(), static_cast<int>(corners.size()), zoom);
    for (std::size_t i = 0; i < corners.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "corner " << i);
      const Vec3 d{original[i].x - centroid.x, original[i].y - centroid.y,
                   original[i].z - centroid.z};
      // Corner (2, 0, 1) has d = (1.5, -0.75, 0.75) of length about 1.837. Zoom 0.3 gives k of
      // about 0.163 and a new x of about 2.245.
      const double k = std::fabs(zoom) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      EXPECT_NEAR(corners[i].x, original[i].x + k * d.x, 1e-14);
      EXPECT_NEAR(corners[i].y, original[i].y + k * d.y, 1e-14);
      EXPECT_NEAR(corners[i].z, original[i].z + k * d.z, 1e-14);
    }
  }
}

}  // namespace
}  // namespace veskel
