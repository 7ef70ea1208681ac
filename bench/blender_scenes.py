# Blender on the benchmark's own scenes, as written by veskel_bench_scene. Two jobs:
#
#   blender -b --factory-startup --python bench/blender_scenes.py -- project METHOD FG.raw BG.raw
#     The Shrinkwrap modifier, wrap method Project, on meshes built from the scene's raw arrays
#     (the same numbers Veskel's benchmark runs on), a fresh object pair per run so that the
#     modifier's own index build counts; the timed call evaluates it. Best of 3. METHOD: "z"
#     along +Z (positive direction only), "normal" along the vertex normals (negative direction
#     only, the sense that reaches a surface inside the shell); no culling, offset 0 in both.
#     Prints "BLENDER_PROJECT method=... P=... T=... best=... s moved=...", moved: the points the
#     last run moved.
#
#   blender -b --factory-startup --python bench/blender_scenes.py -- job METHOD FG.obj BG.obj OUT.obj
#     The command's job inside Blender: its OBJ import of both files, the same modifier applied
#     to the foreground object, its OBJ export of that object alone (no normals, texture
#     coordinates or materials, which the scene files have none of). Blender's start-up is left
#     out. Prints "BLENDER_JOB import=... project=... export=... s peak_mb=... base_mb=...": the
#     peak is the process's resident peak, base its resident size before the import.
import resource
import sys
import time

import bpy
import numpy as np


def resident_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def raw_mesh(name, path):
    """A mesh from the raw arrays: int64 counts (points, faces, corners), float64 positions,
    int32 face sizes, int32 corners."""
    with open(path, "rb") as f:
        points, faces, corners = np.fromfile(f, dtype="<i8", count=3)
        positions = np.fromfile(f, dtype="<f8", count=3 * points)
        sizes = np.fromfile(f, dtype="<i4", count=faces)
        vertex_index = np.fromfile(f, dtype="<i4", count=corners)
    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(int(points))
    mesh.vertices.foreach_set("co", positions.astype(np.float32))
    mesh.loops.add(int(corners))
    mesh.loops.foreach_set("vertex_index", vertex_index)
    mesh.polygons.add(int(faces))
    starts = np.zeros(faces, dtype=np.int32)
    starts[1:] = np.cumsum(sizes[:-1])
    mesh.polygons.foreach_set("loop_start", starts)
    mesh.polygons.foreach_set("loop_total", sizes)
    mesh.update()
    return mesh, int(faces), int((sizes - 2).sum())


def add_shrinkwrap(obj, target, method):
    mod = obj.modifiers.new("wrap", "SHRINKWRAP")
    mod.target = target
    mod.wrap_method = "PROJECT"
    mod.use_project_x = False
    mod.use_project_y = False
    mod.use_project_z = method == "z"
    mod.use_negative_direction = method != "z"
    mod.use_positive_direction = method == "z"
    mod.cull_face = "OFF"
    mod.offset = 0.0
    return mod


def project(method, fg_path, bg_path):
    cage_mesh, _, _ = raw_mesh("cage", fg_path)
    target_mesh, _, triangles = raw_mesh("target", bg_path)
    before = np.empty(3 * len(cage_mesh.vertices), dtype=np.float32)
    cage_mesh.vertices.foreach_get("co", before)
    times = []
    for _ in range(3):
        target = bpy.data.objects.new("target", target_mesh.copy())
        cage = bpy.data.objects.new("cage", cage_mesh.copy())
        bpy.context.scene.collection.objects.link(target)
        bpy.context.scene.collection.objects.link(cage)
        add_shrinkwrap(cage, target, method)
        # Getting the evaluated depsgraph evaluates it: the modifier runs inside this call.
        start = time.perf_counter()
        depsgraph = bpy.context.evaluated_depsgraph_get()
        evaluated = cage.evaluated_get(depsgraph)
        result = evaluated.to_mesh()
        times.append(time.perf_counter() - start)
        after = np.empty(3 * len(result.vertices), dtype=np.float32)
        result.vertices.foreach_get("co", after)
        moved = int(np.any(after.reshape(-1, 3) != before.reshape(-1, 3), axis=1).sum())
        evaluated.to_mesh_clear()
        bpy.data.objects.remove(cage)
        bpy.data.objects.remove(target)
    print("BLENDER_PROJECT method=%s P=%d T=%d best=%.4f s moved=%d" % (
        method, len(cage_mesh.vertices), triangles, min(times), moved))


def imported(path):
    before = set(bpy.data.objects)
    bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
    (obj,) = set(bpy.data.objects) - before
    return obj


def job(method, fg_path, bg_path, out_path):
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    base = resident_mb()
    start = time.perf_counter()
    cage = imported(fg_path)
    target = imported(bg_path)
    read = time.perf_counter()
    add_shrinkwrap(cage, target, method)
    bpy.ops.object.select_all(action="DESELECT")
    bpy.context.view_layer.objects.active = cage
    cage.select_set(True)
    bpy.ops.object.modifier_apply(modifier="wrap")
    fitted = time.perf_counter()
    bpy.ops.wm.obj_export(filepath=out_path, export_selected_objects=True, forward_axis="Y",
                          up_axis="Z", export_normals=False, export_uv=False,
                          export_materials=False)
    written = time.perf_counter()
    print("BLENDER_JOB import=%.4f project=%.4f export=%.4f s peak_mb=%.1f base_mb=%.1f" % (
        read - start, fitted - read, written - fitted, peak_mb(), base))


args = sys.argv[sys.argv.index("--") + 1:]
if args[0] == "project":
    project(args[1], args[2], args[3])
elif args[0] == "job":
    job(args[1], args[2], args[3], args[4])
else:
    sys.exit("unknown job " + args[0])
