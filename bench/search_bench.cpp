// The search alone on the Flat Z scenes, through the static library: Veskel's index build plus
// every selected point's projection, against a ray-casting kernel's scene build plus one ray
// per point along +Z (when the kernel is installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "bench_scenes.h"
#include "projection/point_projection.h"

#ifdef VESKEL_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace veskel::bench {
namespace {

// A generated scene together with the lists captured from it, keyed by the requested sizes rather
// than the rounded ones.
struct FlatScene {
  int64_t points = 0, triangles = 0;
  std::unique_ptr<modeler::Scene> scene;
  std::unique_ptr<WorkLists> lists;
};

// Keeps one size only. A call with another size replaces the contents behind the returned
// reference, so a caller must not hold it across such a call.
FlatScene& flatScene(int64_t points, int64_t triangles) {
  static FlatScene cache;
  if (cache.scene && cache.points == points && cache.triangles == triangles) return cache;
  // Frees the old scene and lists before the new ones are built, so two large scenes are never
  // held at once.
  cache = FlatScene{};
  cache.points = points;
  cache.triangles = triangles;
  cache.scene = std::make_unique<modeler::Scene>(
      makeScene(BenchMode::FlatZ, std::size_t(points), std::size_t(triangles)));
  cache.lists = std::make_unique<WorkLists>();
  captureLists(*cache.scene, settingsOf(BenchMode::FlatZ), *cache.lists);
  return cache;
}

// Generation and capture happen before the timed loop. Every iteration projects the same lists.
void veskelSearch(benchmark::State& state) {
  FlatScene& c = flatScene(state.range(0), state.range(1));
  const FitSettings settings = settingsOf(BenchMode::FlatZ);
  for (auto _ : state) {
    projectAllPoints(settings, *c.lists, /*useIndex=*/true);
  }
  state.counters["P"] = double(c.lists->pointStore.size());
  state.counters["T"] = double(c.lists->triangleStore.size());
}

#ifdef VESKEL_HAVE_EMBREE
// Copies the scene into flat float arrays outside the timing; each iteration then builds a kernel
// scene, casts all rays and releases it.
void embreeSearch(benchmark::State& state) {
  FlatScene& c = flatScene(state.range(0), state.range(1));
  const modeler::Scene& s = *c.scene;
  // Vertices and triangles (the fan of each quad) of the background, and the rays' origins.
  std::vector<float> vertices;
  std::vector<unsigned> indices;
  std::vector<float> origins;
  // Maps a point's index in the whole scene to its number among the background vertices. Each
  // layer's points are entered before its polygons look them up.
  std::vector<std::size_t> vertexOf(s.pointCount());
  for (const modeler::Layer& layer : s.layers()) {
    if (layer.side == modeler::Side::Background) {
      for (std::size_t p : layer.points) {
        vertexOf[p] = vertices.size() / 3;
        for (int k = 0; k < 3; ++k) vertices.push_back(float(s.pointAt(p).position[k]));
      }
      for (std::size_t q : layer.polygons) {
        const auto& h = s.polygonAt(q).points;
        // The same fan as in captureLists, so both searches work on the same triangles.
        for (std::size_t k = 0; k + 2 < h.size(); ++k) {
          for (std::size_t corner : {std::size_t(0), k + 1, k + 2}) {
            indices.push_back(unsigned(vertexOf[modeler::Scene::pointIndex(h[corner])]));
          }
        }
      }
    } else {
      // Takes foreground points without testing selection; makeScene selects all of them, so the
      // ray count matches the fit points.
      for (std::size_t p : layer.points) {
        for (int k = 0; k < 3; ++k) origins.push_back(float(s.pointAt(p).position[k]));
      }
    }
  }
  RTCDevice device = rtcNewDevice(nullptr);
  const std::size_t rays = origins.size() / 3;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<float> hits(rays);
  for (auto _ : state) {
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // The kernel allocates and owns this buffer, so the vertices are copied in again for each new
    // geometry, within the timed part.
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                           RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                           vertices.size() / 3));
    std::copy(vertices.begin(), vertices.end(), v);
    unsigned* ix = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), indices.size() / 3));
    std::copy(indices.begin(), indices.end(), ix);
    // The geometry has to be committed before the scene is. Attaching gives the scene its own
    // reference, so ours can be released at once; rtcCommitScene then builds the search structure.
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        // Rays are dealt out in turn: with 8 threads, thread 0 takes 0, 8, 16 and so on. Each
        // element of hits has a single writer, so no lock is needed.
        for (std::size_t i = t; i < rays; i += threads) {
          // Zeroing leaves the x and y directions at 0, so setting dir_z alone aims the ray along
          // +Z. geomID must be marked invalid before the call, as the kernel changes it only on a
          // hit.
          RTCRayHit r{};
          r.ray.org_x = origins[3 * i];
          r.ray.org_y = origins[3 * i + 1];
          r.ray.org_z = origins[3 * i + 2];
          r.ray.dir_z = 1.0f;
          r.ray.tnear = 0.0f;
          r.ray.tfar = 1e30f;
          r.ray.mask = ~0u;
          r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
          rtcIntersect1(scene, &context, &r);
          // A hit shortens tfar to its distance, and a miss leaves 1e30. From z = -1, a surface at
          // height 0.1 gives 1.1.
          hits[i] = r.ray.tfar;
        }
      });
    }
    // All threads must finish before the scene they query is released; starting and joining them
    // counts in the measured time.
    for (std::thread& t : pool) t.join();
    rtcReleaseScene(scene);
  }
  rtcReleaseDevice(device);
  state.counters["P"] = double(rays);
  state.counters["T"] = double(indices.size() / 3);
}
#endif

// Registers both searches for one size next to each other, so the second finds the scene that
// flatScene already holds.
int registerAll() {
  for (int64_t points : {10000, 100000, 1000000}) {
    for (int64_t triangles : {20000, 200000, 2000000}) {
      benchmark::RegisterBenchmark("search_veskel", veskelSearch)
          ->Args({points, triangles})
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
#ifdef VESKEL_HAVE_EMBREE
      benchmark::RegisterBenchmark("search_embree", embreeSearch)
          ->Args({points, triangles})
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
#endif
    }
  }
  return 0;
}

// Initialising this constant runs the registration during static initialisation; the value itself
// carries no meaning.
const int registered = registerAll();

}  // namespace
}  // namespace veskel::bench
