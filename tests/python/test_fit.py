"""veskel.fit against the command, and its settings as the plug-in's panel has them."""

import inspect

import numpy as np
import pytest

import veskel
from conftest import example, read_faces, read_positions

# The README's example scenes: (name, foreground, backgrounds, the command's flags, fit's
# keywords).
SCENES = [
    ("flat", "sheet.obj", ["surface.obj"], ["--thickness", "0.05"], dict(thickness=0.05)),
    (
        "pipe",
        "sheet.obj",
        ["surface.obj"],
        ["--mode", "pipe", "--axis", "x", "--center", "0,0,5"],
        dict(mode="pipe", axis="x", center=(0, 0, 5)),
    ),
    ("ball", "shell.obj", ["sphere.obj"], ["--mode", "ball"], dict(mode="ball")),
    (
        "fit with magnet",
        "shell.obj",
        ["sphere.obj"],
        ["--mode", "fit", "--magnet", "0.5"],
        dict(mode="fit", magnet=0.5),
    ),
    ("fit without magnet", "shell.obj", ["sphere.obj"], ["--mode", "fit"], dict(mode="fit")),
    (
        "fit dragging its neighbours",
        "shell.obj",
        ["sphere.obj"],
        ["--mode", "fit", "--force-move", "1"],
        dict(mode="fit", force_move=1.0),
    ),
    (
        "ball around the background's centre",
        "shell.obj",
        ["sphere.obj"],
        ["--mode", "ball", "--center", "auto"],
        dict(mode="ball", center="auto"),
    ),
    (
        "flat the wrong way, with a magnet it ignores",
        "sheet.obj",
        ["surface.obj"],
        ["--direction", "-", "--magnet", "0.5"],
        dict(direction="-", magnet=0.5),
    ),
    (
        "fore-ground shortcut",
        "sheet.obj",
        [],
        ["--zoom-polygon", "0.25", "--fore-ground"],
        dict(zoom_polygon=0.25, fore_ground=True),
    ),
    (
        "every setting",
        "sheet.obj",
        ["surface.obj", "sphere.obj"],
        ["--direction", "-", "--thickness", "-0.1", "--not-back", "--zoom-polygon", "0.1",
         "--over-move", "0.5", "--force-plus", "0.5", "--fall-off", "0.5", "--select", "1-60"],
        dict(direction="-", thickness=-0.1, not_back=True, zoom_polygon=0.1, over_move=0.5,
             force_plus=0.5, fall_off=0.5, selected=np.arange(60)),
    ),
]


@pytest.mark.parametrize("scene", SCENES, ids=[s[0] for s in SCENES])
def test_every_example_scene_gives_the_commands_positions_bit_for_bit(scene, command, tmp_path):
    _, fg, bgs, flags, keywords = scene
    out = str(tmp_path / "out.obj")
    args = ["--fg", example(fg), "-o", out, *flags]
    for bg in bgs:
        args += ["--bg", example(bg)]
    status, summary, err = command(*args)
    assert status == 0, err

    points = read_positions(example(fg))
    given = points.copy()
    background = [(read_positions(example(bg)), read_faces(example(bg))) for bg in bgs]
    r = veskel.fit(points, read_faces(example(fg)), background, **keywords)

    expected = read_positions(out)
    assert r.points.dtype == np.float64 and r.points.shape == expected.shape
    assert np.array_equal(r.points.view(np.uint64), expected.view(np.uint64))
    assert np.array_equal(r.moved, np.any(expected.view(np.uint64) != given.view(np.uint64), 1))
    assert int(r.moved.sum()) == summary["moved"]
    assert r.largest_move == summary["largestMove"]
    assert r.warnings == summary["warnings"]
    if "center" in summary:
        assert r.center == tuple(summary["center"])
    # The input is not changed.
    assert np.array_equal(points.view(np.uint64), given.view(np.uint64))


def test_float32_points_and_every_face_form_give_the_same_fit():
    points = read_positions(example("shell.obj"))
    faces = read_faces(example("shell.obj"))
    sphere = (read_positions(example("sphere.obj")), read_faces(example("sphere.obj")))
    narrow = points.astype(np.float32)
    reference = veskel.fit(narrow.astype(np.float64), faces, [sphere], mode="fit", magnet=0.5)
    counts = np.array([len(f) for f in faces])
    indices = np.concatenate([np.array(f) for f in faces]).astype(np.int32)
    forms = {
        "list": faces,
        "(F, k) array": np.array(faces, dtype=np.uint16),
        "(counts, indices)": (counts, indices),
    }
    for name, form in forms.items():
        r = veskel.fit(narrow, form, [sphere], mode="fit", magnet=0.5)
        assert np.array_equal(r.points, reference.points), name
    assert reference.moved.sum() > 0


def test_selection_as_mask_or_indices_moves_the_selected_points_only():
    points = read_positions(example("sheet.obj"))
    faces = read_faces(example("sheet.obj"))
    surface = [(read_positions(example("surface.obj")), read_faces(example("surface.obj")))]
    chosen = np.array([0, 5, 17, 120])
    mask = np.zeros(len(points), dtype=bool)
    mask[chosen] = True
    by_indices = veskel.fit(points, faces, surface, chosen)
    by_mask = veskel.fit(points, faces, surface, mask)
    assert np.array_equal(by_indices.points, by_mask.points)
    assert np.array_equal(by_indices.moved, mask)
    nothing = veskel.fit(points, faces, surface, [])
    assert not nothing.moved.any() and np.array_equal(nothing.points, points)


def test_defaults_are_the_panels_and_fits_keyword_defaults():
    d = veskel.defaults()
    assert d == {
        "mode": "flat",
        "axis": "z",
        "direction": "+",
        "thickness": 0.0,
        "not_back": False,
        "zoom_polygon": 0.0,
        "fore_ground": False,
        "center": (0.0, 0.0, 0.0),
        "magnet": 0.0,
        "over_move": 0.0,
        "force_move": 0.0,
        "force_plus": 0.0,
        "fall_off": 1.0,
    }
    for function in (veskel.fit, veskel.ghosted):
        parameters = inspect.signature(function).parameters
        assert {name: parameters[name].default for name in d} == d, function.__name__


@pytest.mark.parametrize(
    "settings, names",
    [
        (dict(mode="flat"), ["magnet", "center_x", "center_y", "center_z"]),
        (dict(mode="flat", axis="x"), ["magnet", "center_x", "center_y", "center_z"]),
        (dict(mode="pipe"), ["magnet", "center_z"]),
        (dict(mode="pipe", axis="y"), ["magnet", "center_y"]),
        (dict(mode="pipe", axis="x"), ["magnet", "center_x"]),
        (dict(mode="ball"), ["magnet", "axis"]),
        (dict(mode="ball", axis="y"), ["magnet", "axis"]),
        (dict(mode="fit"), ["axis", "center_x", "center_y", "center_z"]),
        (dict(mode="fit", thickness=1.0, not_back=True), ["axis", "center_x", "center_y",
                                                          "center_z"]),
    ],
)
def test_ghosted_names_what_the_panel_greys_out(settings, names):
    assert veskel.ghosted(**settings) == names
