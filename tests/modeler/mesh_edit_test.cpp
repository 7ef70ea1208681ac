// The mesh edit the host opens for the module, driven through the relay fixture: counts and
// scans by side in layer order, stopping scans, point records, normals, moves and the log.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "modeler/host.h"
#include "modeler/scene.h"
#include "relay_fixture.h"

namespace modeler::testing {
namespace {

std::uintptr_t number(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Two foreground layers with a background layer added between them, and points added across
// the layers, so that scan order (layer, then element) differs from handle order.
struct Layers {
  Scene scene;
  std::size_t fgA = scene.addLayer(Side::Foreground);
  std::size_t bg = scene.addLayer(Side::Background);
  std::size_t fgB = scene.addLayer(Side::Foreground);
  PointHandle a1 = scene.addPoint(fgA, {0, 0, 0}, true);
  PointHandle c1 = scene.addPoint(bg, {0, 0, 5});
  PointHandle b1 = scene.addPoint(fgB, {1, 1, 0});
  PointHandle a2 = scene.addPoint(fgA, {1, 0, 0});
  PointHandle c2 = scene.addPoint(bg, {1, 0, 5});
  PointHandle c3 = scene.addPoint(bg, {0, 1, 5});
  PolygonHandle back = scene.addPolygon(bg, {c1, c2, c3});
  PolygonHandle frontB = scene.addPolygon(fgB, {b1, a1, a2});
  PolygonHandle frontA = scene.addPolygon(fgA, {a1, a2, b1});
  PolygonHandle line = scene.addPolygon(fgA, {a1, a2});
};

// Handles a scan passed, and the point at which the callback asks it to stop (0: never).
struct Visits {
  std::vector<std::uintptr_t> handles;
  std::size_t stopAt = 0;
};

int32_t visitPoint(void* data, const PointInfo* point) {
  auto& visits = *static_cast<Visits*>(data);
  visits.handles.push_back(number(point->handle));
  return visits.handles.size() == visits.stopAt ? 4 : 0;
}

int32_t visitPolygon(void* data, const PolygonInfo* polygon) {
  auto& visits = *static_cast<Visits*>(data);
  visits.handles.push_back(number(polygon->handle));
  return visits.handles.size() == visits.stopAt ? 7 : 0;
}

TEST(MeshEdit, CountsAndScansBySideInLayerOrder) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->countPoints(edit->state, kLayerForeground, 1), 3);
    EXPECT_EQ(edit->countPoints(edit->state, kLayerBackground, 1), 3);
    EXPECT_EQ(edit->countPolygons(edit->state, kLayerForeground, 1), 3);
    EXPECT_EQ(edit->countPolygons(edit->state, kLayerBackground, 1), 1);
    EXPECT_EQ(edit->countPoints(edit->state, 3, 1), 0);

    Visits points, polygons, back;
    EXPECT_EQ(edit->scanPoints(edit->state, visitPoint, &points, kLayerForeground), 0);
    EXPECT_EQ(edit->scanPolygons(edit->state, visitPolygon, &polygons, kLayerForeground), 0);
    EXPECT_EQ(edit->scanPolygons(edit->state, visitPolygon, &back, kLayerBackground), 0);
    EXPECT_EQ(points.handles, (std::vector{number(s.a1), number(s.a2), number(s.b1)}));
    EXPECT_EQ(polygons.handles, (std::vector{number(s.frontA), number(s.line), number(s.frontB)}));
    EXPECT_EQ(back.handles, (std::vector{number(s.back)}));
    edit->finish(edit->state, 0, 0);
  });
}

TEST(MeshEdit, ScanRecordsAreTheScenesRecords) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    static PointInfo seenPoint;
    static std::vector<PointHandle> seenCorners;
    edit->scanPoints(
        edit->state, [](void*, const PointInfo* p) { return (seenPoint = *p, 4); }, nullptr,
        kLayerForeground);
    edit->scanPolygons(
        edit->state,
        [](void*, const PolygonInfo* p) {
          seenCorners.assign(p->points, p->points + p->pointCount);
          return 4;
        },
        nullptr, kLayerBackground);
    // The records are made from the scene for each call: their fields are the scene's.
    const auto sameRecord = [](const PointInfo& a, const PointInfo& b) {
      return a.handle == b.handle && a.flags == b.flags && a.position[0] == b.position[0] &&
             a.position[1] == b.position[1] && a.position[2] == b.position[2] &&
             a.reserved1 == nullptr && a.reserved2 == nullptr;
    };
    EXPECT_TRUE(sameRecord(seenPoint, *s.scene.point(s.a1)));
    EXPECT_EQ(seenPoint.flags, kPointSelected);
    EXPECT_EQ(seenCorners, (std::vector{s.c1, s.c2, s.c3}));
    EXPECT_TRUE(sameRecord(*edit->pointInfo(edit->state, s.b1), *s.scene.point(s.b1)));
    edit->finish(edit->state, 0, 0);
  });
}

TEST(MeshEdit, AScanEndsAtTheFirstNonzeroCallbackAndGivesIt) {
  const struct {
    const char* name;
    bool polygons;
    std::size_t stopAt;
    int32_t result;
    std::size_t visited;
  } cases[] = {
      {"points, first", false, 1, 4, 1}, {"points, second", false, 2, 4, 2},
      {"points, last", false, 3, 4, 3},  {"polygons, second", true, 2, 7, 2},
      {"polygons, last", true, 3, 7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layers s;
    Host host(s.scene);
    Relay relay;
    relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
      MeshEdit* edit = opener(0, 0, 1);
      ASSERT_NE(edit, nullptr);
      Visits visits{.handles = {}, .stopAt = c.stopAt};
      const int32_t result =
          c.polygons ? edit->scanPolygons(edit->state, visitPolygon, &visits, kLayerForeground)
                     : edit->scanPoints(edit->state, visitPoint, &visits, kLayerForeground);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(visits.handles.size(), c.visited);
      edit->finish(edit->state, 0, 0);
    });
  }
}

TEST(MeshEdit, UnknownHandlesGetAZeroRecordNoNormalAndNoMove) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    const PointInfo* none = edit->pointInfo(edit->state, Scene::pointHandle(99));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->handle, nullptr);
    EXPECT_EQ(none->flags, 0);
    EXPECT_EQ(none->position[0], 0.0);
    EXPECT_NE(edit->pointInfo(edit->state, nullptr), nullptr);

    double normal[3] = {9, 9, 9};
    EXPECT_EQ(edit->polygonNormal(edit->state, Scene::polygonHandle(99), normal), 0);
    EXPECT_EQ(edit->polygonNormal(edit->state, s.line, normal), 0);
    EXPECT_EQ(normal[0], 9.0);
    const double target[3] = {1, 2, 3};
    edit->movePoint(edit->state, Scene::pointHandle(99), target);
    edit->finish(edit->state, 0, 0);
  });
  EXPECT_EQ(host.movedPoints(), 0);
}

TEST(MeshEdit, NormalIsNewellsAndMovesCountOnlyChanges) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    double normal[3] = {};
    EXPECT_NE(edit->polygonNormal(edit->state, s.back, normal), 0);
    EXPECT_EQ((Position{normal[0], normal[1], normal[2]}), (Position{0, 0, 1}));

    const double same[3] = {1, 1, 0};
    const double moved[3] = {0.1, -0.0, 2.5};
    edit->movePoint(edit->state, s.b1, same);
    edit->movePoint(edit->state, s.a1, moved);
    edit->finish(edit->state, 0, 0);
  });
  EXPECT_EQ(host.movedPoints(), 1);
  EXPECT_EQ(s.scene.position(s.a1), (Position{0.1, -0.0, 2.5}));
  EXPECT_TRUE(std::signbit(s.scene.position(s.a1)[1]));
}

TEST(MeshEdit, LogNamesEveryCallWithItsArguments) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    Visits visits{.handles = {}, .stopAt = 1};
    edit->countPolygons(edit->state, kLayerBackground, 1);
    edit->countPoints(edit->state, kLayerForeground, 1);
    edit->scanPolygons(edit->state, visitPolygon, &visits, kLayerBackground);
    edit->scanPoints(edit->state, visitPoint, &visits, kLayerForeground);
    edit->pointInfo(edit->state, s.a2);
    double normal[3];
    edit->polygonNormal(edit->state, s.back, normal);
    const double target[3] = {0.1, -0.0, 1e-300};
    edit->movePoint(edit->state, s.a2, target);
    edit->finish(edit->state, 0, 0);
  });
  EXPECT_EQ(host.calls(), (std::vector<Call>{
                              {"meshEditBegin", "0,0,1"},
                              {"countPolygons", "2,1"},
                              {"countPoints", "1,1"},
                              {"scanPolygons", "2"},
                              {"scanPoints", "1"},
                              {"pointInfo", "4"},
                              {"polygonNormal", "1"},
                              {"movePoint", "4,0.1,-0,1e-300"},
                              {"finish", "0,0"},
                          }));
}

TEST(MeshEdit, OneEditAtATimeAndFaultsGiveNull) {
  Layers s;
  Host host(s.scene);
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* first = opener(0, 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(host.meshEditOpen());
    EXPECT_EQ(opener(0, 0, 1), nullptr);
    first->finish(first->state, 0, 0);
    EXPECT_FALSE(host.meshEditOpen());
    MeshEdit* second = opener(0, 0, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->countPoints(second->state, kLayerForeground, 1), 3);
  });
  // The edit left open is reported as open.
  EXPECT_TRUE(host.meshEditOpen());

  host.faults.meshEditBeginNull = true;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) { EXPECT_EQ(opener(0, 0, 1), nullptr); });
  EXPECT_FALSE(host.meshEditOpen());
  EXPECT_EQ(host.calls(), (std::vector<Call>{{"meshEditBegin", "0,0,1"}}));
}

TEST(MeshEdit, WithTheLogOffTheWorkIsTheSame) {
  Layers s;
  Host host(s.scene);
  host.logCalls = false;
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    // pointInfo takes a path of its own when unlogged: the same records.
    for (PointHandle p : {s.a1, s.a2, s.b1}) {
      const PointInfo* info = edit->pointInfo(edit->state, p);
      const PointInfo want = *s.scene.point(p);
      EXPECT_EQ(info->handle, want.handle);
      EXPECT_EQ(info->flags, want.flags);
      EXPECT_EQ((Position{info->position[0], info->position[1], info->position[2]}),
                s.scene.position(p));
    }
    for (PointHandle unknown : {Scene::pointHandle(99), PointHandle{}}) {
      const PointInfo* none = edit->pointInfo(edit->state, unknown);
      EXPECT_EQ(none->handle, nullptr);
      EXPECT_EQ(none->position[2], 0.0);
    }
    EXPECT_EQ(edit->pointInfo(nullptr, s.a1)->handle, nullptr);
    const double target[3] = {5, 5, 5};
    edit->movePoint(edit->state, s.a2, target);
    EXPECT_EQ(edit->pointInfo(edit->state, s.a2)->position[1], 5.0);
    edit->finish(edit->state, 0, 0);
  });
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(host.movedPoints(), 1);
  EXPECT_EQ(s.scene.position(s.a2), (Position{5, 5, 5}));
}

// pointInfo and movePoint keep the block they used last: whatever the scene goes through
// between two calls (points added, a mesh added, a referred block made its own by a move, a
// position or a selection set, another scene assigned or moved in), every handle still gets the
// scene's record and an unknown one the zero record, and every move lands in the scene and is
// counted when it changes the position.
TEST(MeshEdit, PointInfoAndMovesFollowEveryChangeOfTheScene) {
  Layers s;
  Host host(s.scene);
  host.logCalls = false;
  const std::vector<Position> meshPoints = {{7, 8, 9}, {7, 8, 10}, {7, 9, 9}};
  const std::vector<std::size_t> noFaces = {0};
  Scene other;
  const std::size_t otherLayer = other.addLayer(Side::Foreground);
  for (int i = 0; i < 9; ++i) other.addPoint(otherLayer, {double(i), -1.0, 2.0 * i}, i % 2 == 0);
  Scene moved = other;
  moved.setPosition(Scene::pointHandle(4), {-4, -4, -4});
  const struct {
    const char* name;
    std::function<void(Scene&)> change;
  } changes[] = {
      {"nothing", [](Scene&) {}},
      {"a point added",
       [](Scene& scene) {
         scene.addPoint(0, {3, 3, 3}, true);
       }},
      {"many points added",
       [](Scene& scene) {
         for (int i = 0; i < 100; ++i) scene.addPoint(2, {double(i), 1, 1});
       }},
      {"a mesh referred to",
       [&](Scene& scene) {
         scene.addMesh(1, meshPoints, nullptr, noFaces, {}, Scene::Keep::Copy, Scene::Keep::Refer);
       }},
      {"a referred point moved",
       [](Scene& scene) {
         scene.setPosition(Scene::pointHandle(scene.pointCount() - 2), {0, 0, 1});
       }},
      {"an own point moved",
       [](Scene& scene) {
         scene.setPosition(Scene::pointHandle(1), {5, 6, 7});
       }},
      {"a point selected", [](Scene& scene) { scene.setSelected(Scene::pointHandle(2), true); }},
      {"room reserved", [](Scene& scene) { scene.reserve(1000, 0); }},
      {"another scene assigned", [&](Scene& scene) { scene = other; }},
      {"another scene moved in", [&](Scene& scene) { scene = std::move(moved); }},
  };
  Relay relay;
  relay.run(host, [&](GlobalLookup, MeshEditBegin opener) {
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    for (const auto& c : changes) {
      SCOPED_TRACE(c.name);
      // Views of the first block and of the last, before the change; a move to where the
      // point is is no move.
      edit->pointInfo(edit->state, Scene::pointHandle(0));
      edit->pointInfo(edit->state, Scene::pointHandle(s.scene.pointCount() - 1));
      const PointHandle last = Scene::pointHandle(s.scene.pointCount() - 1);
      edit->movePoint(edit->state, last, s.scene.pointAt(s.scene.pointCount() - 1).position);
      c.change(s.scene);
      for (std::size_t k = 0; k < s.scene.pointCount() + 2; ++k) {
        const PointHandle handle = Scene::pointHandle(k);
        const PointInfo* info = edit->pointInfo(edit->state, handle);
        const std::optional<PointInfo> want = s.scene.point(handle);
        SCOPED_TRACE(k);
        ASSERT_EQ(info->handle, want ? want->handle : nullptr);
        ASSERT_EQ(info->flags, want ? want->flags : 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(info->position[i], want ? want->position[i] : 0.0);
      }
      // Every point moved, the even ones to where they are (no move): the move view was taken
      // before the change.
      const int64_t before = host.movedPoints();
      int64_t changed = 0;
      for (std::size_t k = 0; k < s.scene.pointCount(); ++k) {
        const Position old = s.scene.positionAt(k);
        const Position to = k % 2 == 0 ? old : Position{old[0] + 1, old[1], double(k)};
        ASSERT_EQ(edit->movePoint(edit->state, Scene::pointHandle(k), to.data()), 1);
        ASSERT_EQ(s.scene.positionAt(k), to) << k;
        changed += k % 2 == 0 ? 0 : 1;
      }
      EXPECT_EQ(host.movedPoints() - before, changed);
      EXPECT_EQ(edit->movePoint(edit->state, Scene::pointHandle(s.scene.pointCount()),
                                s.scene.pointAt(0).position),
                0);
    }
    edit->finish(edit->state, 0, 0);
  });
}

}  // namespace
}  // namespace modeler::testing
