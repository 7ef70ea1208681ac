"""Fit meshes held in numpy arrays with the Veskel plug-in.

The same module file as the `veskel` command (VESKEL.p, inside this package) runs through the
same headless host and the same run as the command, so a fit from Python gives bit for bit the
positions the command writes for the same points, faces and settings.

    import numpy as np
    import veskel

    r = veskel.fit(sheet_points, sheet_faces, background=[(body_points, body_faces)],
                   thickness=0.05)
    r.points        # (N, 3) float64, a new array
    r.moved         # (N,) bool: which points changed in any bit

Settings are entered into the plug-in's own options panel by label, as the command's flags
are. One fit runs at a time in a process: the module keeps its settings and work lists in its
own memory and the host runs one activation at a time, so calls from several threads wait for
each other (each releases the GIL while it waits and while it runs).
"""

import inspect
import math
import numbers
import os
import re
import time

import numpy as np

from . import _veskel

__all__ = [
    "FilesResult",
    "FitResult",
    "MeshFile",
    "ObjMesh",
    "ModuleError",
    "NoSurface",
    "Stopped",
    "VeskelError",
    "defaults",
    "fit",
    "fit_files",
    "ghosted",
    "plugin_path",
    "read_gltf",
    "read_obj",
    "read_ply",
    "read_stl",
    "write_mesh",
    "write_obj",
]

#: The module file every call loads; a fresh copy of it for each call.
plugin_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "VESKEL.p")


class VeskelError(Exception):
    """The base of the errors the plug-in's run reports."""


class ModuleError(VeskelError):
    """The module file could not be loaded, or it is not the plug-in this package drives."""


class NoSurface(VeskelError):
    """The plug-in showed a message (no surface to fit onto, for example); nothing moved.

    The message is the plug-in's text as it stands; `messages` lists every one it showed.
    """

    def __init__(self, messages):
        super().__init__("\n".join(messages))
        self.messages = list(messages)


class Stopped(VeskelError):
    """The progress callback returned False; the plug-in stopped and nothing moved."""


class FitResult:
    """What one fit gave.

    points        (N, 3) float64: the foreground's points after the fit (a new array)
    moved         (N,) bool: the points whose position changed in any bit
    largest_move  the longest straight displacement of a point, in model units
    seconds       the time of the whole call
    warnings      the command's warnings about the run, one line each, as the command words
                  them (no point found the surface, fewer than half moved, a setting the
                  panel greys out, a move larger than the scene)
    center        the centre the panel had: the one given, or the background's with
                  center="auto"
    activation_seconds  the time of the plug-in's activation alone, of which the rest of
                  `seconds` is this package's and the host's overhead
    """

    __slots__ = (
        "points",
        "moved",
        "largest_move",
        "seconds",
        "warnings",
        "center",
        "activation_seconds",
        "_activation_started",
    )

    def __init__(self, points, moved, largest_move, seconds, warnings, center=(0.0, 0.0, 0.0),
                 activation_seconds=0.0, activation_started=0.0):
        self.points = points
        self.moved = moved
        self.largest_move = largest_move
        self.seconds = seconds
        self.warnings = warnings
        self.center = center
        self.activation_seconds = activation_seconds
        # When the activation began, on the clock of time.monotonic().
        self._activation_started = activation_started

    def __repr__(self):
        return "FitResult(%d points, %d moved, largest_move=%r, seconds=%.3f)" % (
            len(self.points),
            int(np.count_nonzero(self.moved)),
            self.largest_move,
            self.seconds,
        )


# ---- the plug-in's panel ----------------------------------------------------------------------


def _keyword(control_name):
    """The keyword of a panel control: "ZoomPolygon" is zoom_polygon, "CenterX" center_x."""
    return re.sub(r"(?<!^)(?=[A-Z])", "_", control_name).lower()


def _item_word(item):
    return item.strip().lower()


def _panel(settings):
    answer = _veskel.panel(plugin_path, settings)
    if answer["outcome"] == "module_error":
        raise ModuleError(answer["error"])
    if answer["outcome"] == "panel_refused":
        raise ModuleError("%s: options panel: %s" % (plugin_path, answer["panel_error"]))
    return answer["controls"]


_loaded_panels = {}


def _loaded_panel():
    """The panel as a freshly loaded module shows it, per module file."""
    if plugin_path not in _loaded_panels:
        _loaded_panels[plugin_path] = _panel({})
    return _loaded_panels[plugin_path]


def _control_value(control):
    if control["items"]:
        return _item_word(control["items"][control["int_value"]])
    if control["type"] == "FloatControl":
        return control["float_value"]
    return bool(control["int_value"])


def defaults():
    """The plug-in's panel defaults, as a dict of fit's keyword names.

    The centre's three fields come as one `center` tuple, as fit takes it.
    """
    values = {_keyword(c["name"]): _control_value(c) for c in _loaded_panel()}
    values["center"] = tuple(values.pop(k) for k in ("center_x", "center_y", "center_z"))
    return values


def _choices():
    return {
        _keyword(c["name"]): [_item_word(item) for item in c["items"]]
        for c in _loaded_panel()
        if c["items"]
    }


# ---- checking the arguments -------------------------------------------------------------------

_MAX_POINTS = 2**32 - 1  # face corners are 32-bit point numbers


def _points(value, name):
    """(N, 3) float64, C-ordered; float32 widened exactly."""
    if isinstance(value, np.ndarray):
        if value.dtype not in (np.float64, np.float32):
            raise TypeError("%s must be float64 or float32, not %s" % (name, value.dtype))
        array = value
    else:
        try:
            array = np.asarray(value, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise TypeError("%s must be an (N, 3) array of numbers: %s" % (name, error)) from None
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError("%s must have shape (N, 3), not %s" % (name, array.shape))
    if len(array) > _MAX_POINTS:
        raise ValueError("%s has %d points, more than %d" % (name, len(array), _MAX_POINTS))
    array = np.ascontiguousarray(array, dtype=np.float64)
    bad = ~np.isfinite(array)
    if bad.any():
        row, column = np.argwhere(bad)[0]
        raise ValueError(
            "%s[%d, %d] is %r: every coordinate must be finite"
            % (name, row, column, float(array[row, column]))
        )
    return array


def _out_of_range(indices, count):
    """The position of the first entry that is no index 0 .. count - 1, or None."""
    bad = (indices < 0) | (indices >= count)
    if not bad.any():
        return None
    return np.argwhere(bad)[0]


def _range_text(value, count):
    if count == 0:
        return "%d, but there are no points" % value
    return "%d, not a point index 0 to %d" % (value, count - 1)


def _integers(value, name):
    array = np.asarray(value)
    if array.size == 0 and array.dtype == np.float64:  # an empty list
        array = array.astype(np.int64)
    if array.dtype == np.bool_ or not np.issubdtype(array.dtype, np.integer):
        raise TypeError("%s must hold integers, not %s" % (name, array.dtype))
    return array


def _faces(value, count, name):
    """Face starts (F + 1, uint64) and corners (uint32) from any of the three forms."""
    if isinstance(value, tuple) and len(value) == 2:
        counts = _integers(value[0], name + " counts")
        indices = _integers(value[1], name + " indices")
        if counts.ndim != 1 or indices.ndim != 1:
            raise ValueError("%s: counts and indices must be one-dimensional" % name)
        small = np.argwhere(counts < 3)
        if len(small):
            k = small[0][0]
            raise ValueError(
                "%s counts[%d] is %d: a face needs at least 3 points" % (name, k, counts[k])
            )
        total = int(counts.sum(dtype=np.int64))
        if total != len(indices):
            raise ValueError(
                "%s: the counts add up to %d, but there are %d indices" % (name, total, len(indices))
            )
        at = _out_of_range(indices, count)
        if at is not None:
            k = at[0]
            raise ValueError("%s indices[%d] is %s" % (name, k, _range_text(indices[k], count)))
        starts = np.zeros(len(counts) + 1, dtype=np.uint64)
        np.cumsum(counts, out=starts[1:])
        return starts, np.ascontiguousarray(indices, dtype=np.uint32)

    if isinstance(value, np.ndarray):
        array = _integers(value, name)
        if array.ndim != 2 or (array.shape[1] < 3 and array.shape[0] > 0):
            raise ValueError(
                "%s must have shape (F, k) with k at least 3, not %s" % (name, array.shape)
            )
        at = _out_of_range(array, count)
        if at is not None:
            f, j = at
            raise ValueError("%s[%d, %d] is %s" % (name, f, j, _range_text(array[f, j], count)))
        corners = np.ascontiguousarray(array.reshape(-1), dtype=np.uint32)
        starts = np.arange(0, corners.size + 1, max(array.shape[1], 1), dtype=np.uint64)
        return starts[: array.shape[0] + 1], corners

    try:
        faces = list(value)
    except TypeError:
        raise TypeError(
            "%s must be an (F, k) array, a pair (counts, indices) or a list of sequences" % name
        ) from None
    starts = [0]
    corners = []
    for f, face in enumerate(faces):
        try:
            face = list(face)
        except TypeError:
            raise TypeError("%s[%d] is not a sequence of point indices" % (name, f)) from None
        if len(face) < 3:
            raise ValueError(
                "%s[%d] has %d points: a face needs at least 3" % (name, f, len(face))
            )
        for j, index in enumerate(face):
            if isinstance(index, (bool, np.bool_)) or not isinstance(index, numbers.Integral):
                raise TypeError("%s[%d][%d] is not an integer: %r" % (name, f, j, index))
            if not 0 <= index < count:
                raise ValueError("%s[%d][%d] is %s" % (name, f, j, _range_text(index, count)))
        corners.extend(face)
        starts.append(len(corners))
    if not faces:
        starts = []
    return np.array(starts, dtype=np.uint64), np.array(corners, dtype=np.uint32)


def _selection(value, count):
    """One bool per point from None (all), a mask or 0-based indices."""
    if value is None:
        return np.ones(count, dtype=np.bool_)
    array = np.asarray(value)
    if array.dtype == np.bool_:
        if array.shape != (count,):
            raise ValueError(
                "selected has shape %s, but a mask needs one flag per point: (%d,)"
                % (array.shape, count)
            )
        return np.ascontiguousarray(array)
    array = _integers(array, "selected")
    if array.ndim != 1:
        raise ValueError("selected must be one-dimensional, not of shape %s" % (array.shape,))
    at = _out_of_range(array, count)
    if at is not None:
        k = at[0]
        raise ValueError("selected[%d] is %s" % (k, _range_text(array[k], count)))
    mask = np.zeros(count, dtype=np.bool_)
    mask[array] = True
    return mask


def _number(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %r" % (name, value))
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be a finite number, not %r" % (name, number))
    return number


def _settings(given):
    """The settings as the extension takes them, each checked; choices against the panel."""
    settings = {}
    choices = _choices()
    for name, value in given.items():
        if name in choices:
            if not isinstance(value, str):
                raise TypeError("%s must be a string, not %r" % (name, value))
            if _item_word(value) not in choices[name]:
                raise ValueError(
                    "%s must be one of %s, not %r"
                    % (name, ", ".join(repr(c) for c in choices[name]), value)
                )
            settings[name] = _item_word(value)
        elif name in ("not_back", "fore_ground"):
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError("%s must be True or False, not %r" % (name, value))
            settings[name] = bool(value)
        elif name == "center":
            if isinstance(value, str):
                if value != "auto":
                    raise ValueError(
                        "center must be three numbers (x, y, z) or 'auto', not %r" % value
                    )
                settings[name] = value
                continue
            try:
                parts = list(value)
            except TypeError:
                raise TypeError("center must be three numbers (x, y, z), not %r" % value) from None
            if len(parts) != 3:
                raise ValueError("center must be three numbers (x, y, z), not %d" % len(parts))
            settings[name] = tuple(_number("center[%d]" % k, p) for k, p in enumerate(parts))
        else:
            settings[name] = _number(name, value)
    return settings


def ghosted(
    mode="flat",
    axis="z",
    direction="+",
    thickness=0.0,
    not_back=False,
    zoom_polygon=0.0,
    fore_ground=False,
    center=(0.0, 0.0, 0.0),
    magnet=0.0,
    over_move=0.0,
    force_move=0.0,
    force_plus=0.0,
    fall_off=1.0,
):
    """The keyword names the plug-in's panel greys out for these settings, in panel order.

    The plug-in's own panel is asked: these settings are entered into it as fit enters them,
    then the panel is cancelled. The centre's fields are named center_x, center_y, center_z.
    """
    settings = _settings(dict(locals()))
    return [_keyword(c["name"]) for c in _panel(settings) if c["ghosted"]]


# fit's and ghosted's keywords for the plug-in's settings.
_SETTING_NAMES = tuple(inspect.signature(ghosted).parameters)


# ---- the fit ----------------------------------------------------------------------------------


def fit(
    points,
    faces,
    background=(),
    selected=None,
    *,
    mode="flat",
    axis="z",
    direction="+",
    thickness=0.0,
    not_back=False,
    zoom_polygon=0.0,
    fore_ground=False,
    center=(0.0, 0.0, 0.0),
    magnet=0.0,
    over_move=0.0,
    force_move=0.0,
    force_plus=0.0,
    fall_off=1.0,
    progress=None,
):
    """Moves the selected points onto the background's surface with the plug-in.

    points      (N, 3) float64 (float32 is widened exactly): the foreground's points, which the
                plug-in scans in this order. Not changed: the result is a new array.
    faces       the foreground's polygons: an (F, k) integer array for k-gons, a tuple
                (counts, indices) for mixed polygons, or a list of sequences; 0-based point
                indices, at least 3 a face.
    background  a sequence of (points, faces) pairs, one background layer each, scanned in the
                order given; their polygons are the surface. Empty: the plug-in says it has no
                surface (NoSurface), unless the settings need none (zoom_polygon with
                fore_ground).
    selected    None for every point, a bool mask of N flags, or 0-based indices.
    mode ... fall_off   the plug-in's settings (see defaults()); each that differs from the
                panel's default is entered into the plug-in's options panel by label, as the
                command's flags are. center="auto" takes the middle of the box around the
                background's points, as the command's --center auto does.
    progress    None, or callable(stage, done, total), called at the start and end of each
                stage of the run and about twenty times a second between; returning False (that
                object, not any false value) stops the run at the next step: nothing moves and
                Stopped is raised. An exception it raises stops the run the same way and is
                raised again.

    Ctrl-C during the run stops it the same way and raises KeyboardInterrupt. The plug-in's
    messages raise NoSurface; a module that cannot be loaded raises ModuleError; memory that
    runs out during the run raises MemoryError. Arrays of a
    wrong shape or dtype, an index out of range, NaN or infinity, a selection of the wrong
    length raise ValueError or TypeError naming the argument and its first bad element by its
    0-based index, before anything runs.

    The GIL is released while the plug-in runs. Fits from several threads run one at a time.
    """
    started = time.perf_counter()
    given = {name: value for name, value in locals().items() if name in _SETTING_NAMES}
    foreground = _points(points, "points")
    starts, corners = _faces(faces, len(foreground), "faces")
    layers = []
    for k, layer in enumerate(background):
        try:
            layer_points, layer_faces = layer
        except (TypeError, ValueError):
            raise TypeError("background[%d] must be a pair (points, faces)" % k) from None
        name = "background[%d]" % k
        layer_points = _points(layer_points, name + " points")
        layer_starts, layer_corners = _faces(layer_faces, len(layer_points), name + " faces")
        layers.append((layer_points, layer_starts, layer_corners))
    mask = _selection(selected, len(foreground))
    # As the command's flags: a setting at the panel's default is left as the panel loaded it.
    loaded = defaults()
    settings = {k: v for k, v in _settings(given).items() if not _same(v, loaded[k])}
    if progress is not None and not callable(progress):
        raise TypeError("progress must be None or a callable, not %r" % (progress,))

    answer = _veskel.fit(
        plugin_path, foreground, starts, corners, layers, mask, settings, progress
    )
    _raise_for(answer)
    return FitResult(
        points=answer["points"],
        moved=answer["moved"],
        largest_move=answer["largest_move"],
        seconds=time.perf_counter() - started,
        warnings=answer["warnings"],
        center=tuple(answer["center"]) if answer["center"] is not None else loaded["center"],
        activation_seconds=answer["activation_seconds"],
        activation_started=answer["activation_started"],
    )


def _same(a, b):
    """Equal to the bit: -0.0 is not 0.0, for the plug-in may tell them apart."""
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float):
        return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    return type(a) is type(b) and a == b


def _raise_for(answer):
    outcome = answer["outcome"]
    if outcome == "ran":
        return
    if outcome == "module_error":
        raise ModuleError(answer["error"])
    if outcome == "out_of_memory":
        raise MemoryError("not enough memory for the run")
    if outcome == "host_failed":
        raise VeskelError("the run failed in the host")
    if outcome == "panel_refused":
        raise ModuleError("%s: options panel: %s" % (plugin_path, answer["panel_error"]))
    if outcome == "activate_failed":
        raise ModuleError("%s: activate gave %d" % (plugin_path, answer["result"]))
    if outcome == "stopped":
        raise Stopped("stopped; nothing moved")
    if outcome == "message":
        raise NoSurface(answer["messages"])
    raise VeskelError("the run ended in an unknown way: %r" % outcome)


# ---- OBJ files, with the command's reader and writer -------------------------------------------

#: An OBJ file as the command reads it: every byte kept for the writer, and `points` (a new
#: (N, 3) float64 array of the v lines, in file order), `faces` (counts, indices), `path`,
#: `point_count`.
ObjMesh = _veskel.ObjMesh


def _readable(path, name):
    """The path as text; OSError, as Python names it, when the file cannot be opened."""
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError("%s must be a path, not %r" % (name, path))
    with open(path, "rb"):
        pass
    return path


def read_obj(path):
    """Reads an OBJ file with the command's reader.

    Its rules are the command's: v lines of 3 to 7 finite numbers, f lines of at least three
    entries with 1-based or negative indices, everything else carried through. Bad input raises
    ValueError with the reader's line "PATH:LINE: what"; a file that cannot be opened the
    OSError that names why.
    """
    return _veskel.read_obj(_readable(path, "path"))


def _write_settings(normals, precision):
    if normals not in ("recompute", "keep"):
        raise ValueError("normals must be 'recompute' or 'keep', not %r" % (normals,))
    if precision is None:
        return 0
    if isinstance(precision, bool) or not isinstance(precision, numbers.Integral):
        raise TypeError("precision must be None or an integer, not %r" % (precision,))
    if not 1 <= precision <= 17:
        raise ValueError("precision must be 1 to 17 significant digits, not %d" % precision)
    return int(precision)


def write_obj(path, mesh, points, *, normals="recompute", precision=None):
    """Writes `mesh` (from read_obj) with its points at `points`, as the command writes it.

    Every byte is the file's own but the x y z of the points that changed in any bit, in the
    shortest text that reads back to the same double (or `precision` significant digits), and,
    with normals="recompute", the vn lines that faces with a moved point name, recomputed as the
    command does. The file is written beside its place and renamed into it, so it is either the
    old file or the whole new one; OSError with the writer's line when it cannot be written.
    """
    if not isinstance(mesh, ObjMesh):
        raise TypeError("mesh must be an ObjMesh from read_obj, not %r" % (mesh,))
    array = _mesh_points(mesh, points)
    digits = _write_settings(normals, precision)
    _veskel.write_obj(os.fspath(path), mesh, array, normals, digits)


def _mesh_points(mesh, points):
    """`points` as the writers take them: one row for each of the mesh's points."""
    array = _points(points, "points")
    if len(array) != mesh.point_count:
        raise ValueError(
            "points has %d rows, but the mesh has %d points" % (len(array), mesh.point_count)
        )
    return array


MeshFile = _veskel.MeshFile


def read_ply(path):
    """Reads a PLY file (ASCII or binary) with the command's reader, whatever its name.

    Gives a MeshFile: points (the vertex element's x y z) and faces (its vertex_indices lists),
    as read_obj's. Bad input raises ValueError with the reader's line; a file that cannot be
    read OSError.
    """
    return _veskel.read_mesh(_readable(path, "path"), "PLY", [])


def read_stl(path):
    """Reads an STL file (ASCII or binary) with the command's reader: corners at the same
    position are one point, in the order they first appear; each facet is a face."""
    return _veskel.read_mesh(_readable(path, "path"), "STL", [])


def read_gltf(path, nodes=()):
    """Reads a glTF file (.gltf or .glb) with the command's reader: the layer of the mesh nodes
    named in `nodes`, in that order (by default the file's only mesh node), in world space."""
    if isinstance(nodes, str):
        nodes = [nodes]
    nodes = list(nodes)
    if not all(isinstance(name, str) for name in nodes):
        raise TypeError("nodes must be names, not %r" % (nodes,))
    return _veskel.read_mesh(_readable(path, "path"), "glTF", nodes)


def write_mesh(path, mesh, points, *, normals="recompute", precision=None):
    """Writes `mesh` (from read_ply, read_stl or read_gltf) with its points at `points`, in its
    own format, as the command writes it: only the moved points' values and the normals they
    make stale change; a glTF file's changed external buffer is written beside `path`."""
    if not isinstance(mesh, MeshFile):
        raise TypeError("mesh must be a MeshFile from read_ply, read_stl or read_gltf, not %r"
                        % (mesh,))
    array = _mesh_points(mesh, points)
    digits = _write_settings(normals, precision)
    _veskel.write_mesh(os.fspath(path), mesh, array, normals, digits)


class FilesResult:
    """What fit_files did, as the command's summary says it.

    selected, moved   how many points were selected, and moved (changed in any bit)
    largest_move      the longest straight displacement
    seconds           the time of the whole run, read to write
    output            the file written
    center            the centre center="auto" chose, or None
    warnings          the command's warnings about the run
    """

    __slots__ = ("selected", "moved", "largest_move", "seconds", "output", "center", "warnings")

    def __init__(self, answer):
        for name in self.__slots__:
            setattr(self, name, answer[name])
        if self.center is not None:
            self.center = tuple(self.center)

    def __repr__(self):
        return "FilesResult(%d selected, %d moved, largest_move=%r, output=%r)" % (
            self.selected,
            self.moved,
            self.largest_move,
            self.output,
        )


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def fit_files(
    fg,
    bg=(),
    out=None,
    *,
    in_place=False,
    select=None,
    select_groups=(),
    fg_nodes=(),
    bg_nodes=(),
    missed=None,
    normals="recompute",
    precision=None,
    progress=None,
    **settings,
):
    """Fits the mesh file `fg` onto the surface of the mesh files `bg` (OBJ, PLY, STL or glTF,
    by extension) and writes `out` in fg's format, with the command's own run and rules.

    out         the file to write; it may be `fg` only with in_place=True, and without it `fg`
                is written over when in_place=True. Never a bg file.
    select      None for every point, or the command's --select list: 1-based indices and
                ranges "1-200,350", or "@FILE" to read them from a file; select_groups names OBJ
                g or o groups whose faces' points are selected too.
    fg_nodes, bg_nodes   glTF node names, as the command's --fg-node and --bg-node.
    missed      a file to list the selected points that did not move in, 1-based.
    normals, precision   as write_obj's.
    progress and the settings (mode, axis, ... fall_off) as fit's.

    Gives a FilesResult. Bad input raises ValueError with the command's line, an unreadable or
    unwritable file OSError, and the rest as fit does; only a run that ends writes anything.
    """
    unknown = sorted(set(settings) - set(_SETTING_NAMES))
    if unknown:
        raise TypeError("fit_files() got an unexpected keyword argument %r" % unknown[0])
    if isinstance(bg, (str, bytes, os.PathLike)):
        bg = [bg]
    fg = _readable(fg, "fg")
    bg = [_readable(path, "bg[%d]" % k) for k, path in enumerate(bg)]
    if out is None:
        if not in_place:
            raise ValueError("out is needed, unless in_place=True writes over fg")
        out = fg
    out = os.fspath(out)
    if not in_place and _same_file(out, fg):
        raise ValueError("out %r is the fg file; give in_place=True to write over it" % out)
    for path in bg:
        if _same_file(out, path):
            raise ValueError("out %r is a bg file" % out)
    if missed is not None:
        missed = os.fspath(missed)
        for other, what in [(out, "the out file"), (fg, "the fg file")] + [
            (path, "a bg file") for path in bg
        ]:
            if missed == other or _same_file(missed, other):
                raise ValueError("missed %r is %s" % (missed, what))
    if select is not None and not isinstance(select, str):
        raise TypeError("select must be None or the command's list text, not %r" % (select,))
    if isinstance(select_groups, str):
        select_groups = [select_groups]
    select_groups = list(select_groups)
    if not all(isinstance(name, str) for name in select_groups):
        raise TypeError("select_groups must be names, not %r" % (select_groups,))
    node_lists = {}
    for key, value in (("fg_nodes", fg_nodes), ("bg_nodes", bg_nodes)):
        value = [value] if isinstance(value, str) else list(value)
        if not all(isinstance(name, str) for name in value):
            raise TypeError("%s must be names, not %r" % (key, value))
        node_lists[key] = value
    digits = _write_settings(normals, precision)
    given = dict(defaults())
    given.update(settings)
    loaded = defaults()
    checked = {k: v for k, v in _settings(given).items() if not _same(v, loaded[k])}
    if progress is not None and not callable(progress):
        raise TypeError("progress must be None or a callable, not %r" % (progress,))

    files = dict(
        fg=fg,
        bg=bg,
        out=out,
        select=select or "",
        select_groups=select_groups,
        missed=missed or "",
        normals=normals,
        digits=digits,
        **node_lists,
    )
    answer = _veskel.fit_files(plugin_path, files, checked, progress)
    status = answer["status"]
    error = answer["error"]
    if status == 0:
        return FilesResult(answer)
    if status == 1:
        if error.startswith("not enough memory"):
            raise MemoryError(error)
        if error.startswith(out + ":") or (missed and error.startswith(missed + ":")):
            raise OSError(error)
        raise ValueError(error)
    if status == 2:
        raise ModuleError(error)
    if answer["messages"]:
        raise NoSurface(answer["messages"])
    raise Stopped(error)
