"""The fit itself, apart from Blender's operators: the meshes in world space as the package
takes them, the run, and the result put back into each mesh.

Everything is in world space: each object's transform is applied on the way in and inverted on
the way out, and only the points that moved are written back, so the others keep their float32
coordinates to the bit.
"""

import bmesh
import numpy as np

from . import veskel


def _matrix(obj):
    return np.array(obj.matrix_world, dtype=np.float64)


def to_world(matrix, points):
    return points @ matrix[:3, :3].T + matrix[:3, 3]


def to_local(matrix, points):
    return (points - matrix[:3, 3]) @ np.linalg.inv(matrix[:3, :3]).T


def mesh_faces(mesh):
    """Each polygon's corners in order, as (counts, indices)."""
    polygons = len(mesh.polygons)
    starts = np.empty(polygons, dtype=np.int64)
    counts = np.empty(polygons, dtype=np.int64)
    mesh.polygons.foreach_get("loop_start", starts)
    mesh.polygons.foreach_get("loop_total", counts)
    corners = np.empty(len(mesh.loops), dtype=np.int64)
    mesh.loops.foreach_get("vertex_index", corners)
    # The loops of polygon p are loop_start .. loop_start + loop_total, wherever they lie.
    first = np.repeat(starts - np.concatenate(([0], np.cumsum(counts)[:-1])), counts)
    return counts, corners[first + np.arange(int(counts.sum()))]


def mesh_points(mesh):
    points = np.empty(len(mesh.vertices) * 3, dtype=np.float32)
    mesh.vertices.foreach_get("co", points)
    return points.reshape(-1, 3)


def surface_layers(objects, depsgraph):
    """One background layer per object, in order: its mesh with its modifiers, in world space."""
    layers = []
    for obj in objects:
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        try:
            points = to_world(_matrix(evaluated), mesh_points(mesh).astype(np.float64))
            layers.append((points, mesh_faces(mesh)))
        finally:
            evaluated.to_mesh_clear()
    return layers


class Job:
    """One foreground mesh to fit: its points as stored (float32) and in world space, its
    faces, which points are selected, and what the fit gave."""

    def __init__(self, obj, vertex_group=""):
        mesh = obj.data
        self.obj = obj
        self.matrix = _matrix(obj)
        self.stored = mesh_points(mesh)
        self.world = to_world(self.matrix, self.stored.astype(np.float64))
        self.faces = mesh_faces(mesh)
        self.selected = self._selection(obj, vertex_group)
        self.result = None

    @staticmethod
    def _selection(obj, vertex_group):
        mesh = obj.data
        if not vertex_group:
            flags = np.empty(len(mesh.vertices), dtype=bool)
            mesh.vertices.foreach_get("select", flags)
            return flags
        group = obj.vertex_groups.get(vertex_group)
        if group is None:
            raise ValueError('"%s" has no vertex group "%s"' % (obj.name, vertex_group))
        return np.array(
            [any(g.group == group.index and g.weight > 0 for g in v.groups) for v in mesh.vertices],
            dtype=bool,
        )


def run(jobs, layers, settings, progress=None):
    """Fits each job in turn onto `layers`; raises what veskel.fit raises (nothing is kept
    then: every job's result stays None)."""
    results = [veskel.fit(job.world, job.faces, layers, job.selected, progress=progress,
                          **settings) for job in jobs]
    for job, result in zip(jobs, results):
        job.result = result


def fitted_points(job):
    """The job's points as Blender stores them after the fit: the moved ones brought back into
    the object's space, the others as they were."""
    points = job.stored.copy()
    moved = job.result.moved
    if moved.any():
        points[moved] = to_local(job.matrix, job.result.points[moved]).astype(np.float32)
    return points


def apply(job):
    """Writes the fitted points into the mesh, the basis shape key with them, recomputes the
    custom split normals the moved points' faces use, and reloads the mesh being edited from
    it (the job was read after the edit mesh was written into the mesh)."""
    mesh = job.obj.data
    points = fitted_points(job)
    custom = mesh.has_custom_normals
    if custom:
        mesh.calc_normals_split()
        before = np.empty(len(mesh.loops) * 3, dtype=np.float32)
        mesh.loops.foreach_get("normal", before)
    mesh.vertices.foreach_set("co", points.reshape(-1))
    if mesh.shape_keys is not None:
        mesh.shape_keys.reference_key.data.foreach_set("co", points.reshape(-1))
    mesh.update()
    if custom:
        mesh.normals_split_custom_set(_recomputed_normals(mesh, before.reshape(-1, 3),
                                                          job.result.moved))
        mesh.update()
    if job.obj.mode == "EDIT":
        edited = bmesh.from_edit_mesh(mesh)
        edited.clear()
        edited.from_mesh(mesh)
        bmesh.update_edit_mesh(mesh, loop_triangles=True, destructive=True)


def _recomputed_normals(mesh, before, moved):
    """The command's rule for shared normals, on custom split normals. Blender keeps one custom
    normal per vertex and smooth fan of faces, so the corners of one vertex with the same
    normal share it: when any of their faces has a moved point it is given back to Blender,
    which computes it afresh from the fitted faces (a zero vector), so a smooth fan stays smooth
    and a face of its own stays flat; the others keep theirs."""
    counts, corners = mesh_faces(mesh)
    polygons = len(counts)
    face_of_corner = np.repeat(np.arange(polygons), counts)
    starts = np.empty(polygons, dtype=np.int64)
    mesh.polygons.foreach_get("loop_start", starts)
    # The loop of each corner, in the order mesh_faces gives the corners.
    first = np.repeat(starts - np.concatenate(([0], np.cumsum(counts)[:-1])), counts)
    loops = first + np.arange(len(corners))
    touched = np.zeros(polygons, dtype=bool)
    np.logical_or.at(touched, face_of_corner, moved[corners])

    # One fan: a vertex's corners whose normals are the same to the bit.
    keys = np.concatenate([corners[:, None], before[loops].view(np.int32)], axis=1)
    _, group = np.unique(keys, axis=0, return_inverse=True)
    group = group.reshape(-1)
    renewed = np.zeros(int(group.max()) + 1 if len(group) else 0, dtype=bool)
    np.logical_or.at(renewed, group, touched[face_of_corner])
    result = before.astype(np.float64)
    result[loops[renewed[group]]] = 0.0
    return [tuple(n) for n in result]
