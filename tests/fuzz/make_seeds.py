#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a few meaningful runs for whole_run_fuzz, in the
byte layout fuzz_scene.h describes, and small OBJ files for obj_round_trip_fuzz."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Indices into the value table of fuzz_scene.cpp.
V = {0: 0, 1: 1, -1: 2, 2: 3, -2: 4, 0.5: 5, -0.5: 6, 3: 7, -3: 8, 0.25: 9, 10: 10,
     "-0": 11, 1e-8: 12, 1e8: 14, -1e8: 15, "max": 21, "-max": 22, 1e300: 19}
MODES = {"flat": 0, "pipe": 1, "ball": 2, "fit": 3}
AXES = {"z": 0, "y": 1, "x": 2}
SETTINGS = ["thickness", "zoom", "cx", "cy", "cz", "magnet", "over", "force", "plus", "falloff"]


def run(mode="flat", axis="z", minus=False, not_back=False, fore_ground=False, stop=0,
        fg_points=(), fg_polygons=(), bg_points=(), bg_polygons=(), **numbers):
    out = [MODES[mode] * 3 + AXES[axis], int(minus) | int(not_back) << 1 | int(fore_ground) << 2]
    defaults = {"falloff": 1}
    for name in SETTINGS:
        out.append(V[numbers.get(name, defaults.get(name, 0))])
    out.append(223 + stop if stop else 0)
    for points, polygons in ((fg_points, fg_polygons), (bg_points, bg_polygons)):
        out.append(len(points))
        for p in points:
            selected = p[3] if len(p) > 3 else True
            out += [V[p[0]], V[p[1]], V[p[2]], int(selected)]
        out.append(len(polygons))
        for polygon in polygons:
            out.append(len(polygon) - 1)
            out += [i - 1 for i in polygon]
    return bytes(out)


def grid(z, size=3):
    """size x size points on z, 1-based quads between them."""
    points = [(x, y, z) for y in (-1, 0, 1, 2)[:size] for x in (-1, 0, 1, 2)[:size]]
    quads = [(r * size + c + 1, r * size + c + 2, (r + 1) * size + c + 2, (r + 1) * size + c + 1)
             for r in range(size - 1) for c in range(size - 1)]
    return points, quads


def box(r):
    corners = [(x, y, z) for z in (-r, r) for y in (-r, r) for x in (-r, r)]
    faces = [(1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)]
    return corners, faces


def whole_run_seeds():
    fg, fg_quads = grid(0)
    surface = [(-2, -2, 2), (3, -2, 2), (3, 3, 2), (-2, 3, 2)]
    shell, shell_faces = box(2)
    inner = [(0.5, 0.25, 0.5), (-0.5, 0.5, 0.25), (0, 0, 0.5), (0, 0, 0), (1, 0, 0)]
    return {
        "empty": b"",
        "flat_z_square": run(fg_points=fg, fg_polygons=fg_quads, bg_points=surface,
                             bg_polygons=[(1, 2, 3, 4)]),
        "flat_x_minus_thickness": run(axis="x", minus=True, thickness=0.5, not_back=True,
                                      fg_points=[(p[2] + 1, p[0], p[1]) for p in fg],
                                      fg_polygons=fg_quads,
                                      bg_points=[(p[2] - 4, p[0], p[1]) for p in surface],
                                      bg_polygons=[(1, 2, 3, 4)]),
        "ball_in_box": run(mode="ball", fg_points=inner, bg_points=shell, bg_polygons=shell_faces),
        "ball_out_of_box": run(mode="ball", minus=True, cx=0.5, fg_points=inner,
                               bg_points=shell, bg_polygons=shell_faces),
        "pipe_y": run(mode="pipe", axis="y", fg_points=inner, bg_points=shell,
                      bg_polygons=shell_faces[:2] + shell_faces[4:]),
        "fit_magnet": run(mode="fit", magnet=1, fg_points=fg, fg_polygons=fg_quads,
                          bg_points=surface, bg_polygons=[(1, 2, 3, 4)]),
        "fit_minus": run(mode="fit", minus=True, fg_points=fg, fg_polygons=fg_quads,
                         bg_points=[(p[0], p[1], -2) for p in surface], bg_polygons=[(1, 2, 3, 4)]),
        "relax_passes": run(over=0.5, force=0.5, plus=1, falloff=0.5,
                            fg_points=[p + (i % 2 == 0,) for i, p in enumerate(fg)],
                            fg_polygons=fg_quads, bg_points=[(-1, -1, 2), (1, -1, 2), (0, 1, 2)],
                            bg_polygons=[(1, 2, 3)]),
        "fore_ground_zoom": run(fore_ground=True, zoom=-0.5, fg_points=fg, fg_polygons=fg_quads),
        "zoom_degenerate": run(zoom=2, fg_points=fg, fg_polygons=fg_quads,
                               bg_points=[(0, 0, 1), (0, 0, 1), (1, 1, 1), (2, 2, 1)],
                               bg_polygons=[(1, 2, 3), (1, 3, 4), (1, 2)]),
        "stopped": run(stop=3, fg_points=fg, fg_polygons=fg_quads, bg_points=surface,
                       bg_polygons=[(1, 2, 3, 4)]),
    }


OBJ_SEEDS = {
    "quad.obj": "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
    "everything.obj": ("# comment\r\nmtllib a.mtl\r\no Patch\r\nv 0 0 0.0 0.9 0.1 0.1\r\n"
                       "v  5.0\t0\t0 # note\r\nv 1 1 0.00 1\r\nvt 0 0\r\nvn 0 0 1\r\ng patch\r\n"
                       "usemtl red\r\ns off\r\nf 1/1/1 2/1/1 3/1/1\r\nl 1 2\r\nf -3//1 -1//1 -2//1"),
    "numbers.obj": "v -0 1e-320 1.7976931348623157e308\nv .5 -2. +3e+2\nv 1E5 2e-5 0x1\nf 1 2\n",
    "bad_index.obj": "v 0 0 0\nf 1 2 3\n",
    # One vn for every corner of faces that stop being coplanar, named by negative and positive
    # indices, with a vn after it: the writer adds lines and renumbers entries.
    "shared_normals.obj": ("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 1\nv 2 1 1\n"
                           "vn 0 0 1 # up\nvn 1 0 0\nvt 0 0\nf 1//-2 2//-2 3//-2 4//-2\n"
                           "f 2/1/1 5//1 6//1 3//1\nf 4//2 3//2 6//2\n"),
}


def main():
    for target, seeds in (("whole_run_fuzz", whole_run_seeds()), ("obj_round_trip_fuzz", None)):
        directory = os.path.join(HERE, "seeds", target)
        os.makedirs(directory, exist_ok=True)
        if seeds is None:
            for name, text in OBJ_SEEDS.items():
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(text.encode())
        else:
            for name, data in seeds.items():
                with open(os.path.join(directory, name + ".bin"), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
