"""read_obj, write_obj and fit_files: the command's reader, writer and run on files, so a
script that works on files writes what the command writes, byte for byte."""

import os

import numpy as np
import pytest

import veskel
from conftest import example
from test_fit import SCENES

# A quad strip with shared smooth normals, a flat face of its own normal, a comment and CRLF.
STRIP = (
    "# strip\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0 # corner\r\nv 2 0 0\r\nv 2 1 0\r\n"
    "vn 0 0 1\r\nvn 0 0 1\r\ng left\r\nf 1//1 2//1 3//1 4//1\r\ng right\r\nf 2//2 5//2 6//2 3//2"
)
ROOF = "v -1 -1 1\nv 3 -1 1.5\nv 3 2 1.5\nv -1 2 1\nf 1 2 3 4\n"


def command_args(fg, bgs, out, flags):
    args = ["--fg", fg, "-o", out, *flags]
    for bg in bgs:
        args += ["--bg", bg]
    return args


def files_keywords(keywords):
    """fit's keywords as fit_files takes them: the selection in the command's list."""
    keywords = dict(keywords)
    if "selected" in keywords:
        keywords["select"] = ",".join(str(k + 1) for k in keywords.pop("selected"))
    return keywords


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("scene", SCENES, ids=[s[0] for s in SCENES])
def test_read_fit_write_and_fit_files_write_the_commands_bytes(scene, command, tmp_path):
    _, fg, bgs, flags, keywords = scene
    fg, bgs = example(fg), [example(bg) for bg in bgs]
    by_command = str(tmp_path / "command.obj")
    status, summary, err = command(*command_args(fg, bgs, by_command, flags))
    assert status == 0, err

    mesh = veskel.read_obj(fg)
    background = [(m.points, m.faces) for m in map(veskel.read_obj, bgs)]
    r = veskel.fit(mesh.points, mesh.faces, background, **keywords)
    by_parts = str(tmp_path / "parts.obj")
    veskel.write_obj(by_parts, mesh, r.points)
    assert read_bytes(by_parts) == read_bytes(by_command)

    by_files = str(tmp_path / "files.obj")
    done = veskel.fit_files(fg, bgs, by_files, **files_keywords(keywords))
    assert read_bytes(by_files) == read_bytes(by_command)
    assert (done.selected, done.moved, done.largest_move, done.warnings, done.output) == (
        summary["selected"],
        summary["moved"],
        summary["largestMove"],
        summary["warnings"],
        by_files,
    )


@pytest.mark.parametrize(
    "flags, keywords",
    [
        ([], {}),
        (["--normals", "keep"], dict(normals="keep")),
        (["--precision", "3"], dict(precision=3)),
        (["--select-group", "left", "--missed", "MISSED"], dict(select_groups=["left"],
                                                                missed="MISSED")),
    ],
    ids=["normals recomputed", "normals kept", "precision", "group and missed"],
)
def test_the_writers_settings_are_the_commands(flags, keywords, command, tmp_path):
    strip = tmp_path / "strip.obj"
    strip.write_bytes(STRIP.encode())
    roof = tmp_path / "roof.obj"
    roof.write_text(ROOF)
    flags = [str(tmp_path / "command-missed") if f == "MISSED" else f for f in flags]
    by_command = str(tmp_path / "command.obj")
    status, _, err = command(*command_args(str(strip), [str(roof)], by_command, flags))
    assert status == 0, err
    if "missed" in keywords:
        keywords = dict(keywords, missed=str(tmp_path / "files-missed"))
    by_files = str(tmp_path / "files.obj")
    veskel.fit_files(str(strip), [str(roof)], by_files, **keywords)
    assert read_bytes(by_files) == read_bytes(by_command)
    if "missed" in keywords:
        assert read_bytes(keywords["missed"]) == read_bytes(str(tmp_path / "command-missed"))

    mesh = veskel.read_obj(str(strip))
    writer = {k: v for k, v in keywords.items() if k in ("normals", "precision")}
    if len(writer) == len(keywords):
        r = veskel.fit(mesh.points, mesh.faces, [(veskel.read_obj(str(roof)).points,
                                                 veskel.read_obj(str(roof)).faces)])
        by_parts = str(tmp_path / "parts.obj")
        veskel.write_obj(by_parts, mesh, r.points, **writer)
        assert read_bytes(by_parts) == read_bytes(by_command)


def test_in_place_writes_over_the_foreground(tmp_path):
    strip = tmp_path / "strip.obj"
    strip.write_bytes(STRIP.encode())
    roof = tmp_path / "roof.obj"
    roof.write_text(ROOF)
    before = veskel.read_obj(str(strip)).points
    done = veskel.fit_files(strip, [roof], in_place=True)
    after = veskel.read_obj(str(strip)).points
    assert done.moved == 6 and done.output == str(strip)
    assert np.all(after[:, 2] > before[:, 2])


def test_file_errors_name_the_file_and_write_nothing(tmp_path, monkeypatch):
    strip = tmp_path / "strip.obj"
    strip.write_text(STRIP)
    roof = tmp_path / "roof.obj"
    roof.write_text(ROOF)
    bad = tmp_path / "bad.obj"
    bad.write_text("v 0 0 0\nv 1 nan 0\n")
    out = tmp_path / "out.obj"
    s, r, o = str(strip), str(roof), str(out)
    cases = [
        (lambda: veskel.read_obj(tmp_path / "none.obj"), FileNotFoundError, "none.obj"),
        (lambda: veskel.read_obj(str(bad)), ValueError, str(bad) + ":2: "),
        (lambda: veskel.write_obj(o, veskel.read_obj(s), np.zeros((2, 3))), ValueError,
         "points has 2 rows, but the mesh has 6 points"),
        (lambda: veskel.write_obj(o, "mesh", np.zeros((6, 3))), TypeError,
         "mesh must be an ObjMesh from read_obj"),
        (lambda: veskel.write_obj(str(tmp_path / "no" / "out.obj"), veskel.read_obj(s),
                                  np.zeros((6, 3))), OSError, "out.obj: "),
        (lambda: veskel.write_obj(o, veskel.read_obj(s), np.zeros((6, 3)), normals="fresh"),
         ValueError, "normals must be 'recompute' or 'keep', not 'fresh'"),
        (lambda: veskel.write_obj(o, veskel.read_obj(s), np.zeros((6, 3)), precision=18),
         ValueError, "precision must be 1 to 17 significant digits, not 18"),
        (lambda: veskel.fit_files(s, [r]), ValueError, "out is needed"),
        (lambda: veskel.fit_files(s, [r], s), ValueError, "is the fg file; give in_place=True"),
        (lambda: veskel.fit_files(s, [r], r, in_place=True), ValueError, "is a bg file"),
        (lambda: veskel.fit_files(s, [r], o, missed=s), ValueError, "is the fg file"),
        (lambda: veskel.fit_files(s, [str(bad)], o), ValueError, str(bad) + ":2: "),
        (lambda: veskel.fit_files(s, [tmp_path / "none.obj"], o), FileNotFoundError, "none.obj"),
        (lambda: veskel.fit_files(s, [r], o, select="0"), ValueError, "--select"),
        (lambda: veskel.fit_files(s, [r], o, select_groups=["middle"]), ValueError, "middle"),
        (lambda: veskel.fit_files(s, [r], o, thikness=0.1), TypeError,
         "unexpected keyword argument 'thikness'"),
        (lambda: veskel.fit_files(s, [r], o, thickness=float("nan")), ValueError,
         "thickness must be a finite number, not nan"),
        (lambda: veskel.fit_files(s, [], o), veskel.NoSurface,
         "Surface Polygon doesn't exist in the background Layer!"),
        (lambda: veskel.fit_files(s, [r], o, progress=lambda *report: False), veskel.Stopped,
         "stopped"),
        (lambda: veskel.fit_files(s, [r], str(tmp_path / "no" / "out.obj")), OSError, "out.obj: "),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as raised:
            call()
        assert text in str(raised.value)
        assert not out.exists()
    monkeypatch.setattr(veskel, "plugin_path", str(tmp_path / "none.p"))
    with pytest.raises(veskel.ModuleError, match="none.p"):
        veskel.fit_files(s, [r], o)
    # Nor any temporary file left behind.
    assert sorted(os.listdir(tmp_path)) == ["bad.obj", "roof.obj", "strip.obj"]
