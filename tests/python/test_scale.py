"""A million points through the package and through the command: the same positions to the
bit, and what the package adds to the activation (reported, not asserted: speed is measured by
bench/python_overhead.py)."""

import numpy as np

import veskel
from conftest import grid


def test_a_million_points_fit_as_the_command_fits_them(command, tmp_path, capsys):
    points, quads = grid(1000, 0.0)
    roof, roof_quads = grid(120, 1.0, -1.5, 1.5, 0.2)
    fg = tmp_path / "sheet.obj"
    bg = tmp_path / "roof.obj"
    for path, (p, q) in ((fg, (points, quads)), (bg, (roof, roof_quads))):
        with open(path, "w") as f:
            f.write("\n".join("v %r %r %r" % tuple(v) for v in p.tolist()))
            f.write("\n")
            f.write("\n".join("f %d %d %d %d" % tuple(face) for face in (q + 1).tolist()))
            f.write("\n")
    out = tmp_path / "out.obj"
    status, summary, err = command("--fg", str(fg), "--bg", str(bg), "-o", str(out),
                                   "--thickness", "0.05")
    assert status == 0, err

    mesh = veskel.read_obj(fg)
    surface = veskel.read_obj(bg)
    r = veskel.fit(mesh.points, mesh.faces, [(surface.points, surface.faces)], thickness=0.05)
    expected = veskel.read_obj(out).points
    assert len(expected) == 1_000_000 == summary["moved"]
    assert np.array_equal(r.points.view(np.uint64), expected.view(np.uint64))
    with capsys.disabled():
        print("\n1M points: fit %.3f s, of which the activation %.3f s; overhead %.3f s"
              % (r.seconds, r.activation_seconds, r.seconds - r.activation_seconds))
