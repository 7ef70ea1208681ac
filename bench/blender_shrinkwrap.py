# Times Blender's Shrinkwrap modifier on the Flat Z scenes of the benchmarks: a jittered grid of
# points at z = -1 projected along +Z (positive direction only, no culling, offset 0) onto a
# bumpy height field. Each run evaluates a fresh object pair, so the modifier's own index build
# counts. Run as: blender -b --factory-startup --python bench/blender_shrinkwrap.py -- P T ...
import math
import sys
import time

import bpy
import numpy as np


def grid_mesh(name, n, m, height):
    """An (n+1) x (m+1) grid of points over the unit square with its quads."""
    i, j = np.meshgrid(np.arange(n + 1), np.arange(m + 1))
    x, y = i.ravel() / n, j.ravel() / m
    z = height(x, y)
    verts = np.stack([x, y, z], axis=1).astype(np.float32)
    a = (j[:-1, :-1] * (n + 1) + i[:-1, :-1]).ravel()
    quads = np.stack([a, a + 1, a + n + 2, a + n + 1], axis=1)
    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(len(verts))
    mesh.vertices.foreach_set("co", verts.ravel())
    mesh.loops.add(quads.size)
    mesh.loops.foreach_set("vertex_index", quads.ravel().astype(np.int32))
    mesh.polygons.add(len(quads))
    mesh.polygons.foreach_set("loop_start", np.arange(0, quads.size, 4, dtype=np.int32))
    mesh.polygons.foreach_set("loop_total", np.full(len(quads), 4, dtype=np.int32))
    mesh.update()
    return mesh


def run(points, triangles):
    n = round(math.sqrt(triangles / 2))
    m = round(math.sqrt(points)) - 1
    rng = np.random.default_rng(12345)
    target_mesh = grid_mesh(
        "target", n, n,
        lambda x, y: 0.1 * np.sin(7 * x) * np.cos(5 * y) + 0.03 * np.sin(31 * x * y))
    cage_mesh = grid_mesh("cage", m, m, lambda x, y: np.full_like(x, -1.0))
    # The cage's points jittered inside their cells, as the Veskel scenes are.
    co = np.empty(len(cage_mesh.vertices) * 3, dtype=np.float32)
    cage_mesh.vertices.foreach_get("co", co)
    co = co.reshape(-1, 3)
    co[:, 0] = (co[:, 0] * m + 0.5 + (rng.random(len(co)) - 0.5) * 0.5) / (m + 1)
    co[:, 1] = (co[:, 1] * m + 0.5 + (rng.random(len(co)) - 0.5) * 0.5) / (m + 1)
    cage_mesh.vertices.foreach_set("co", co.ravel())
    times = []
    for _ in range(3):
        target = bpy.data.objects.new("target", target_mesh.copy())
        cage = bpy.data.objects.new("cage", cage_mesh.copy())
        bpy.context.scene.collection.objects.link(target)
        bpy.context.scene.collection.objects.link(cage)
        mod = cage.modifiers.new("wrap", "SHRINKWRAP")
        mod.target = target
        mod.wrap_method = "PROJECT"
        mod.use_project_x = False
        mod.use_project_y = False
        mod.use_project_z = True
        mod.use_negative_direction = False
        mod.use_positive_direction = True
        mod.cull_face = "OFF"
        mod.offset = 0.0
        # Getting the evaluated depsgraph evaluates it: the modifier runs inside this call.
        start = time.perf_counter()
        depsgraph = bpy.context.evaluated_depsgraph_get()
        evaluated = cage.evaluated_get(depsgraph)
        result = evaluated.to_mesh()
        times.append(time.perf_counter() - start)
        moved = sum(1 for v in result.vertices if v.co.z > -0.5)
        evaluated.to_mesh_clear()
        bpy.data.objects.remove(cage)
        bpy.data.objects.remove(target)
    print("BLENDER P=%d T=%d best=%.4f s moved=%d" % (len(co), 2 * n * n, min(times), moved))


args = sys.argv[sys.argv.index("--") + 1:]
for k in range(0, len(args), 2):
    run(int(args[k]), int(args[k + 1]))
