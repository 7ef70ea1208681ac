"""The add-on in a real Blender (run by run.py): scenes built with bmesh, the operator run as a
user runs it, the results against the veskel package on the same world-space data."""

import math
import os

import bmesh
import bpy
import numpy as np
import pytest
from mathutils import Matrix

import veskel_blender
from veskel_blender import fitting, properties, veskel


# ---- scenes -------------------------------------------------------------------------------------


def clear():
    if bpy.context.mode != "OBJECT":
        bpy.ops.object.mode_set(mode="OBJECT")
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)
    for collection in list(bpy.data.collections):
        bpy.data.collections.remove(collection)
    settings = bpy.context.scene.veskel
    for name in properties.OPERATOR_SETTING_NAMES:
        settings.property_unset(name)
    settings.surface_object = None
    settings.surface_collection = None


def mesh_object(name, build, matrix=Matrix(), collection=None):
    """An object whose mesh `build(bm)` makes, with `matrix` as its transform."""
    bm = bmesh.new()
    build(bm)
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    obj = bpy.data.objects.new(name, mesh)
    (collection or bpy.context.scene.collection).objects.link(obj)
    obj.matrix_world = matrix
    return obj


def grid(size, cells, height=None):
    def build(bm):
        bmesh.ops.create_grid(bm, x_segments=cells, y_segments=cells, size=size)
        if height:
            for v in bm.verts:
                v.co.z = height(v.co.x, v.co.y)

    return build


def terrain(size=3.0, cells=24):
    return grid(size, cells, lambda x, y: 0.3 * math.sin(1.7 * x) * math.cos(1.3 * y))


def head(bm):
    """A head-like shape: an egg with a nose."""
    bmesh.ops.create_uvsphere(bm, u_segments=24, v_segments=14, radius=1.0)
    for v in bm.verts:
        v.co.x *= 0.85
        v.co.z *= 1.2
        if v.co.y < -0.6 and abs(v.co.z) < 0.35 and abs(v.co.x) < 0.3:
            v.co.y -= 0.25


def cage(bm):
    bmesh.ops.create_cube(bm, size=3.2)
    bmesh.ops.subdivide_edges(bm, edges=bm.edges[:], cuts=3, use_grid_fill=True)


def tube(radius, depth, segments=24):
    def build(bm):
        bmesh.ops.create_cone(bm, cap_ends=False, segments=segments, radius1=radius,
                              radius2=radius, depth=depth)
        bmesh.ops.subdivide_edges(bm, edges=[e for e in bm.edges if abs(
            e.verts[0].co.z - e.verts[1].co.z) > 1e-6], cuts=5)

    return build


def transform(location=(0, 0, 0), rotation=(0, 0, 0), scale=(1, 1, 1)):
    return (Matrix.Translation(location) @ Matrix.Rotation(rotation[2], 4, "Z")
            @ Matrix.Rotation(rotation[1], 4, "Y") @ Matrix.Rotation(rotation[0], 4, "X")
            @ Matrix.Diagonal((*scale, 1.0)))


def edit(objects, select=None):
    """Every object in `objects` in Edit Mode (the first active), each with the points of
    `select` (a function of the object, or all) selected. The scene so far is an undo step,
    as when a user made it."""
    bpy.ops.ed.undo_push(message="the scene")
    bpy.ops.object.select_all(action="DESELECT")
    for obj in objects:
        mask = np.ones(len(obj.data.vertices), dtype=bool) if select is None else select(obj)
        obj.data.vertices.foreach_set("select", mask)
        obj.select_set(True)
    bpy.context.view_layer.objects.active = objects[0]
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.ed.undo_push(message="before the fit")


def stored(obj):
    """The object's points as Blender stores them (float32); in Edit Mode the edit mesh's,
    read without a change of mode (which would be an undo step)."""
    if obj.mode == "EDIT":
        obj.update_from_editmode()
    points = np.empty(len(obj.data.vertices) * 3, dtype=np.float32)
    obj.data.vertices.foreach_get("co", points)
    return points.reshape(-1, 3)


# ---- the package on the same world-space data ---------------------------------------------------


def matrix(obj):
    return np.array(obj.matrix_world, dtype=np.float64)


def world(obj, points):
    m = matrix(obj)
    return points.astype(np.float64) @ m[:3, :3].T + m[:3, 3]


def faces(mesh):
    return [list(p.vertices) for p in mesh.polygons]


def layers(objects):
    depsgraph = bpy.context.evaluated_depsgraph_get()
    result = []
    for obj in objects:
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        points = np.array([v.co[:] for v in mesh.vertices], dtype=np.float32)
        result.append((world(evaluated, points), faces(mesh)))
        evaluated.to_mesh_clear()
    return result


def scene_settings():
    s = bpy.context.scene.veskel
    values = {name: getattr(s, name) for name in properties.SETTING_NAMES}
    values["center"] = "auto" if s.center_auto else tuple(s.center)
    return values


def expected(obj, before, surface, selected=None):
    """What the package gives for the object's world-space points, brought back to the
    object's space in float32; unmoved points as they were."""
    r = veskel.fit(world(obj, before), faces(obj.data), layers(surface), selected,
                   **scene_settings())
    m = matrix(obj)
    points = before.copy()
    points[r.moved] = ((r.points[r.moved] - m[:3, 3]) @ np.linalg.inv(m[:3, :3]).T).astype(
        np.float32)
    return points, r


def fit(**settings):
    """The operator as the sidebar's button runs it, with its undo step."""
    s = bpy.context.scene.veskel
    for name, value in settings.items():
        setattr(s, name, value)
    return bpy.ops.mesh.veskel_fit("EXEC_DEFAULT", True)


@pytest.fixture(autouse=True)
def empty_scene():
    clear()
    yield
    clear()


# ---- tests --------------------------------------------------------------------------------------


def flat_scene():
    ground = mesh_object("Terrain", terrain(), transform((0.3, -0.2, -0.5), (0, 0, 0.4)))
    plane = mesh_object("Plane", grid(2.0, 12), transform((0, 0, 1.5), (0, 0, 0.5), (1.2, 0.8, 1)))
    return plane, [ground], dict(direction="-", thickness=0.05, surface_object=ground)


def pipe_scene():
    body = mesh_object("Tube", tube(1.0, 4.0), transform((1, 2, 0), (0, 0, 0.3)))
    sleeve = mesh_object("Sleeve", tube(1.0, 3.0, 16), transform((1, 2, 0.2), (0, 0, 0.1),
                                                                 (1.6, 1.6, 1)))
    return sleeve, [body], dict(mode="pipe", center=(1, 2, 0), thickness=0.02,
                                surface_object=body)


def ball_scene():
    face = mesh_object("Head", head, transform((0.5, 0, 1)))
    box = mesh_object("Cage", cage, transform((0.5, 0, 1), (0, 0, 0.2)))
    return box, [face], dict(mode="ball", center_auto=True, surface_object=face)


def fit_scene():
    face = mesh_object("Head", head, transform((0.5, 0, 1), (0.1, 0, 0), (1.1, 1.1, 1.1)))
    box = mesh_object("Cage", cage, transform((0.5, 0, 1), (0.35, 0, 0)))
    return box, [face], dict(mode="fit", magnet=0.5, surface_object=face)


def collection_scene():
    surface = bpy.data.collections.new("Ground")
    bpy.context.scene.collection.children.link(surface)
    left = mesh_object("Left", terrain(1.6, 12), transform((-0.8, 0, -0.5)), surface)
    right = mesh_object("Right", terrain(1.6, 12), transform((0.8, 0, -0.3), (0, 0, 0.2)),
                        surface)
    plane = mesh_object("Plane", grid(2.4, 16), transform((0, 0, 1.0), (0.1, 0, 0)))
    return plane, [left, right], dict(direction="-", surface_collection=surface)


SCENES = {
    "flat over a terrain": flat_scene,
    "pipe around a tube": pipe_scene,
    "ball onto a head, centre auto": ball_scene,
    "fit onto a head with a magnet": fit_scene,
    "flat onto a collection of two": collection_scene,
}


@pytest.mark.parametrize("name", SCENES)
def test_each_scene_fits_as_the_package_on_world_space_data(name):
    foreground, surface, settings = SCENES[name]()
    before = stored(foreground)
    edit([foreground])
    assert fit(**settings) == {"FINISHED"}
    want, r = expected(foreground, before, surface)
    assert r.moved.sum() > 0
    assert np.array_equal(stored(foreground), want)


def test_the_surface_is_taken_with_its_modifiers():
    ground = mesh_object("Terrain", grid(1.0, 2), transform((0, 0, -0.5)))
    # Without the array the ground covers x in [-1, 1] only; with it, up to 3.
    array = ground.modifiers.new("Array", "ARRAY")
    array.count = 2
    plane = mesh_object("Plane", grid(1.4, 14), transform((1.4, 0, 1)))
    before = stored(plane)
    edit([plane])
    assert fit(direction="-", surface_object=ground) == {"FINISHED"}
    want, r = expected(plane, before, [ground])
    assert np.array_equal(stored(plane), want)
    # The plane reaches x = 2.8: its points past x = 1 (and over the ground in y) found the
    # array's copy.
    at = world(plane, before)
    covered = (at[:, 0] > 1.05) & (np.abs(at[:, 1]) < 0.95)
    assert covered.any() and r.moved[covered].all()


def test_the_3d_cursor_button_sets_the_centre():
    settings = bpy.context.scene.veskel
    settings.center_auto = True
    bpy.context.scene.cursor.location = (0.25, -1.5, 2.0)
    assert bpy.ops.mesh.veskel_center_from_cursor() == {"FINISHED"}
    assert tuple(settings.center) == (0.25, -1.5, 2.0) and not settings.center_auto


def test_every_mesh_in_edit_mode_is_fitted_in_turn():
    ground = mesh_object("Terrain", terrain())
    first = mesh_object("First", grid(1.0, 6), transform((-0.6, 0, 1)))
    second = mesh_object("Second", grid(1.0, 6), transform((0.6, 0.3, 1.2), (0, 0, 0.7)))
    before = [stored(first), stored(second)]
    edit([first, second])
    assert fit(direction="-", surface_object=ground) == {"FINISHED"}
    for obj, points in zip((first, second), before):
        want, r = expected(obj, points, [ground])
        assert r.moved.all()
        assert np.array_equal(stored(obj), want)


def test_undo_restores_every_point():
    foreground, _, settings = flat_scene()
    before = stored(foreground)
    edit([foreground])
    assert fit(**settings) == {"FINISHED"}
    assert not np.array_equal(stored(foreground), before)
    bpy.ops.ed.undo()
    assert bpy.context.mode == "EDIT_MESH"
    assert np.array_equal(stored(bpy.data.objects["Plane"]), before)


def test_the_redo_panel_fits_again_with_the_changed_setting():
    foreground, surface, settings = flat_scene()
    before = stored(foreground)
    edit([foreground])
    assert fit(**settings) == {"FINISHED"}
    last = bpy.context.window_manager.operators[-1]
    assert last.bl_idname == "MESH_OT_veskel_fit"
    # What Adjust Last Operation does when a field changes: undo, then the operator again.
    last.properties.thickness = 0.3
    assert bpy.ops.ed.undo_redo() == {"FINISHED"}
    bpy.context.scene.veskel.thickness = last.properties.thickness
    plane, terrain = bpy.data.objects["Plane"], bpy.data.objects["Terrain"]
    assert np.array_equal(stored(plane), expected(plane, before, [terrain])[0])


def test_only_selected_points_move_and_a_vertex_group_selects_instead():
    foreground, surface, settings = flat_scene()
    before = stored(foreground)
    half = before[:, 0] < 0
    edit([foreground], lambda obj: half)
    assert fit(**settings) == {"FINISHED"}
    after = stored(foreground)
    moved = np.any(after != before, axis=1)
    assert moved.any() and not moved[~half].any()
    assert np.array_equal(after, expected(foreground, before, surface, half)[0])

    bpy.ops.object.mode_set(mode="OBJECT")
    group = foreground.vertex_groups.new(name="Rim")
    rim = [k for k, p in enumerate(before) if abs(p[1]) > 0.8]
    group.add(rim, 1.0, "REPLACE")
    foreground.data.vertices.foreach_set("co", before.reshape(-1))
    foreground.data.update()
    edit([foreground])  # every point selected: the group decides
    assert fit(only_vertex_group="Rim") == {"FINISHED"}
    after = stored(foreground)
    moved = np.any(after != before, axis=1)
    chosen = np.zeros(len(before), dtype=bool)
    chosen[rim] = True
    assert moved.any() and not moved[~chosen].any()
    assert np.array_equal(after, expected(foreground, before, surface, chosen)[0])


@pytest.mark.parametrize("mode", ["flat", "pipe", "ball", "fit"])
@pytest.mark.parametrize("axis", ["z", "y", "x"])
def test_settings_are_greyed_as_the_plug_ins_panel_greys_them(mode, axis):
    settings = bpy.context.scene.veskel
    settings.mode = mode
    settings.axis = axis
    greyed = properties.greyed(settings)
    assert greyed == frozenset(veskel.ghosted(mode=mode, axis=axis))
    names = set(properties.SETTING_NAMES) | {"center_x", "center_y", "center_z"}
    assert greyed and greyed <= names


def test_the_panel_starts_at_the_plug_ins_defaults():
    settings = bpy.context.scene.veskel
    got = {name: getattr(settings, name) for name in properties.SETTING_NAMES}
    got["center"] = tuple(got["center"])
    assert got == veskel.defaults()
    assert bpy.ops.mesh.veskel_fit.idname() == "MESH_OT_veskel_fit"
    assert {"REGISTER", "UNDO"} <= veskel_blender.operator.MESH_OT_veskel_fit.bl_options
    assert hasattr(bpy.types, "VIEW3D_PT_veskel")


def test_a_surface_without_faces_is_reported_and_nothing_moves():
    points_only = mesh_object("Points", lambda bm: [bm.verts.new((x, 0, 1)) for x in range(3)])
    plane = mesh_object("Plane", grid(1.0, 4))
    before = stored(plane)
    edit([plane])
    with pytest.raises(RuntimeError, match="Surface Polygon doesn't exist in the background Layer!"):
        fit(surface_object=points_only)
    assert bpy.context.mode == "EDIT_MESH"
    assert np.array_equal(stored(plane), before)


def test_a_stop_moves_nothing():
    foreground, surface, _ = flat_scene()
    before = stored(foreground)
    jobs = [fitting.Job(foreground)]
    heard = []

    def progress(stage, done, total):
        heard.append(stage)
        return False

    with pytest.raises(veskel.Stopped):
        fitting.run(jobs, fitting.surface_layers(surface, bpy.context.evaluated_depsgraph_get()),
                    dict(direction="-"), progress)
    assert heard and jobs[0].result is None
    assert np.array_equal(stored(foreground), before)


def test_uvs_groups_and_other_shape_keys_stay_and_custom_normals_follow():
    roof = mesh_object("Roof", grid(3.0, 2), transform((0, 0, 1), (0.3, 0, 0)))
    sheet = mesh_object("Sheet", grid(1.0, 6))
    mesh = sheet.data
    uv = mesh.uv_layers.new(name="UV")
    for k, loop in enumerate(uv.data):
        loop.uv = (k * 0.01, 1 - k * 0.01)
    group = sheet.vertex_groups.new(name="Weights")
    for v in mesh.vertices:
        group.add([v.index], (v.index % 7) / 7 + 0.1, "REPLACE")
    sheet.shape_key_add(name="Basis")
    key = sheet.shape_key_add(name="Raised")
    for k, point in enumerate(key.data):
        point.co.z += 0.1 * k
    mesh.normals_split_custom_set([(0.0, 0.0, 1.0)] * len(mesh.loops))
    mesh.use_auto_smooth = True

    def snapshot():
        return (
            [tuple(p.uv) for p in mesh.uv_layers["UV"].data],
            [(v.index, round(group.weight(v.index), 6)) for v in mesh.vertices],
            [tuple(p.co) for p in mesh.shape_keys.key_blocks["Raised"].data],
        )

    kept = snapshot()
    edit([sheet])
    assert fit(surface_object=roof) == {"FINISHED"}
    bpy.ops.object.mode_set(mode="OBJECT")
    mesh = sheet.data
    assert snapshot() == kept
    basis = np.array([p.co[:] for p in mesh.shape_keys.key_blocks["Basis"].data], dtype=np.float32)
    assert np.array_equal(basis, stored(sheet))
    # Every corner shared one normal, so every corner now has the roof's.
    mesh.calc_normals_split()
    tilted = np.array([0.0, -math.sin(0.3), math.cos(0.3)])
    for loop in mesh.loops:
        assert np.allclose(loop.normal, tilted, atol=1e-5)


def test_custom_normals_of_fans_with_a_moved_point_are_recomputed_the_others_kept():
    roof = mesh_object("Roof", grid(3.0, 2), transform((0, 0, 1), (0.3, 0, 0)))
    sheet = mesh_object("Sheet", grid(1.0, 6))
    mesh = sheet.data
    up, leaning = (0.0, 0.0, 1.0), (0.0, 0.6, 0.8)
    # The middle column's edges are sharp, so each of its vertices has a left and a right fan;
    # the left half's corners point up, the right half's lean. Only points left of the middle
    # column are selected, so no right face has a moved point.
    for edge in mesh.edges:
        edge.use_edge_sharp = all(abs(mesh.vertices[v].co.x) < 1e-6 for v in edge.vertices)
    per_loop = [None] * len(mesh.loops)
    for polygon in mesh.polygons:
        for loop in polygon.loop_indices:
            per_loop[loop] = up if polygon.center.x < 0 else leaning
    mesh.use_auto_smooth = True
    mesh.normals_split_custom_set(per_loop)
    before = stored(sheet)
    edit([sheet], lambda obj: before[:, 0] < -0.01)
    assert fit(surface_object=roof) == {"FINISHED"}
    bpy.ops.object.mode_set(mode="OBJECT")
    mesh = sheet.data
    mesh.calc_normals_split()
    # A left corner's normal is Blender's own for the fitted faces: that of a copy whose
    # custom normals are all given back.
    fresh = mesh.copy()
    fresh.normals_split_custom_set([(0.0, 0.0, 0.0)] * len(fresh.loops))
    fresh.calc_normals_split()
    for polygon in mesh.polygons:
        for loop in polygon.loop_indices:
            if polygon.center.x < 0:
                want = np.array(fresh.loops[loop].normal)
                assert not np.allclose(want, up, atol=1e-2)
            else:
                want = leaning
            assert np.allclose(mesh.loops[loop].normal, want, atol=2e-3), (polygon.index, loop)
    bpy.data.meshes.remove(fresh)


def test_render_a_before_and_after_of_the_head():
    """Not asserted: two Workbench pictures for the README, looked at by hand."""
    folder = os.environ.get("VESKEL_PICTURE_DIR")
    if not folder:
        pytest.skip("no VESKEL_PICTURE_DIR")
    face = mesh_object("Head", head, transform((0, 0, 0)))
    box = mesh_object("Cage", cage, transform((0, 0, 0), (0, 0, 0.2)))
    box.modifiers.new("Wire", "WIREFRAME").thickness = 0.025
    camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
    bpy.context.scene.collection.objects.link(camera)
    camera.matrix_world = transform((4.5, -6.5, 3.2), (math.radians(68), 0, math.radians(35)))
    scene = bpy.context.scene
    scene.camera = camera
    scene.render.engine = "BLENDER_WORKBENCH"
    scene.render.resolution_x, scene.render.resolution_y = 480, 480
    scene.display.shading.light = "STUDIO"
    scene.display.shading.color_type = "OBJECT"
    face.color = (0.9, 0.78, 0.68, 1)
    box.color = (0.1, 0.3, 0.95, 1)
    os.makedirs(folder, exist_ok=True)
    scene.render.filepath = os.path.join(folder, "blender-before.png")
    bpy.ops.render.render(write_still=True)
    edit([box])
    assert fit(mode="ball", center_auto=True, thickness=0.06, surface_object=face) == {"FINISHED"}
    bpy.ops.object.mode_set(mode="OBJECT")
    scene.render.filepath = os.path.join(folder, "blender-after.png")
    bpy.ops.render.render(write_still=True)
