"""Bad arguments are refused before anything runs, naming the argument and the first bad
element; the plug-in's messages and a module that cannot be loaded raise the package's errors."""

import numpy as np
import pytest

import veskel

SQUARE = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=np.float64)
QUAD = [[0, 1, 2, 3]]
ROOF = (SQUARE + [0, 0, 1], QUAD)


def with_nan(where, value=np.nan):
    points = SQUARE.copy()
    points[where] = value
    return points


CASES = [
    ("integer points", dict(points=SQUARE.astype(np.int64)), TypeError,
     "points must be float64 or float32, not int64"),
    ("points of two columns", dict(points=SQUARE[:, :2]), ValueError,
     "points must have shape (N, 3), not (4, 2)"),
    ("points not numbers", dict(points=[[0, 0, "a"]]), TypeError,
     "points must be an (N, 3) array of numbers"),
    ("a nan", dict(points=with_nan((1, 2))), ValueError,
     "points[1, 2] is nan: every coordinate must be finite"),
    ("an infinity in the background", dict(background=[(with_nan((3, 0), np.inf), QUAD)]),
     ValueError, "background[0] points[3, 0] is inf: every coordinate must be finite"),
    ("background not a pair", dict(background=[SQUARE]), TypeError,
     "background[0] must be a pair (points, faces)"),
    ("face index past the points", dict(faces=np.array([[0, 1, 4]])), ValueError,
     "faces[0, 2] is 4, not a point index 0 to 3"),
    ("negative face index", dict(faces=np.array([[0, 1, 2], [0, -1, 2]])), ValueError,
     "faces[1, 1] is -1, not a point index 0 to 3"),
    ("faces of two corners", dict(faces=np.array([[0, 1]])), ValueError,
     "faces must have shape (F, k) with k at least 3, not (1, 2)"),
    ("float faces", dict(faces=np.array([[0.0, 1.0, 2.0]])), TypeError,
     "faces must hold integers, not float64"),
    ("a face of two in a list", dict(faces=[[0, 1, 2], [2, 3]]), ValueError,
     "faces[1] has 2 points: a face needs at least 3"),
    ("a float in a face list", dict(faces=[[0, 1.5, 2]]), TypeError,
     "faces[0][1] is not an integer: 1.5"),
    ("a face index past the points in a list", dict(faces=[[0, 1, 2], [0, 2, 7]]), ValueError,
     "faces[1][2] is 7, not a point index 0 to 3"),
    ("counts short of three", dict(faces=([2, 3], [0, 1, 0, 1, 2])), ValueError,
     "faces counts[0] is 2: a face needs at least 3 points"),
    ("counts that do not add up", dict(faces=([3, 3], [0, 1, 2, 0, 2])), ValueError,
     "faces: the counts add up to 6, but there are 5 indices"),
    ("an index out of range", dict(faces=([3], [0, 1, 9])), ValueError,
     "faces indices[2] is 9, not a point index 0 to 3"),
    ("background face out of range", dict(background=[(SQUARE, [[0, 1, 2, 4]])]), ValueError,
     "background[0] faces[0][3] is 4, not a point index 0 to 3"),
    ("a face of a layer with no points", dict(background=[(np.zeros((0, 3)), [[0, 1, 2]])]),
     ValueError, "background[0] faces[0][0] is 0, but there are no points"),
    ("a mask of the wrong length", dict(selected=np.array([True, False, True])), ValueError,
     "selected has shape (3,), but a mask needs one flag per point: (4,)"),
    ("a selected index out of range", dict(selected=[0, 4]), ValueError,
     "selected[1] is 4, not a point index 0 to 3"),
    ("a float selection", dict(selected=np.array([0.0, 1.0])), TypeError,
     "selected must hold integers, not float64"),
    ("an unknown mode", dict(mode="flatt"), ValueError,
     "mode must be one of 'flat', 'pipe', 'ball', 'fit', not 'flatt'"),
    ("an unknown axis", dict(axis="w"), ValueError, "axis must be one of 'z', 'y', 'x', not 'w'"),
    ("a direction that is no text", dict(direction=1), TypeError,
     "direction must be a string, not 1"),
    ("a nan thickness", dict(thickness=float("nan")), ValueError,
     "thickness must be a finite number, not nan"),
    ("a thickness in text", dict(thickness="1mm"), TypeError,
     "thickness must be a number, not '1mm'"),
    ("an infinite fall-off", dict(fall_off=np.inf), ValueError,
     "fall_off must be a finite number, not inf"),
    ("a number for a tick", dict(not_back=1), TypeError, "not_back must be True or False, not 1"),
    ("a centre of two", dict(center=(1, 2)), ValueError,
     "center must be three numbers (x, y, z), not 2"),
    ("a nan in the centre", dict(center=(0, float("nan"), 0)), ValueError,
     "center[1] must be a finite number, not nan"),
    ("an unknown centre word", dict(center="middle"), ValueError,
     "center must be three numbers (x, y, z) or 'auto', not 'middle'"),
    ("the background's centre without a background", dict(center="auto", background=[]),
     ValueError, "center='auto': no background point to take it from"),
    ("progress not callable", dict(progress=3), TypeError,
     "progress must be None or a callable, not 3"),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_a_bad_argument_is_refused_before_the_run(case):
    _, change, error, message = case
    calls = []
    arguments = dict(points=SQUARE, faces=QUAD, background=[ROOF],
                     progress=lambda *report: calls.append(report))
    arguments.update(change)
    with pytest.raises(error) as raised:
        veskel.fit(**arguments)
    assert message in str(raised.value)
    assert calls == []


@pytest.mark.parametrize(
    "faces, background, settings, message",
    [
        (QUAD, [], {}, "Surface Polygon doesn't exist in the background Layer!"),
        (QUAD, [(SQUARE, [])], {}, "Surface Polygon doesn't exist in the background Layer!"),
        ([], [ROOF], dict(mode="fit"), "Surface Polygon doesn't exist in the foreground Layer!"),
    ],
    ids=["no background", "a background without faces", "fit without foreground faces"],
)
def test_the_plug_ins_message_raises_no_surface(faces, background, settings, message):
    with pytest.raises(veskel.NoSurface) as raised:
        veskel.fit(SQUARE, faces, background, **settings)
    assert str(raised.value) == message
    assert raised.value.messages == [message]


def test_a_module_that_cannot_be_loaded_raises_module_error(monkeypatch, tmp_path):
    for path, reason in [(str(tmp_path / "missing.p"), "no such file"), (str(tmp_path), "directory")]:
        monkeypatch.setattr(veskel, "plugin_path", path)
        for call in (lambda: veskel.fit(SQUARE, QUAD, [ROOF]), veskel.defaults):
            with pytest.raises(veskel.ModuleError) as raised:
                call()
            assert path in str(raised.value) and reason in str(raised.value)
