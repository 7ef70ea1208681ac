#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a few meaningful runs for whole_run_fuzz, in the
byte layout fuzz_scene.h describes, and small OBJ, PLY and STL files for the round-trip targets."""
import os
import struct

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


def ply_header(encoding, coordinate="float"):
    return ("ply\nformat %s 1.0\ncomment seed\nobj_info kept\nelement vertex 4\n"
            "property %s x\nproperty %s y\nproperty %s z\nproperty float nx\nproperty float ny\n"
            "property float nz\nproperty uchar red\nelement face 2\n"
            "property list uchar int vertex_indices\nproperty uchar flags\nelement edge 1\n"
            "property int a\nproperty int b\nend_header\n" % ((encoding,) + (coordinate,) * 3)).encode()


def ply_binary(order, coordinate):
    c = "f" if coordinate == "float" else "d"
    out = ply_header("binary_little_endian" if order == "<" else "binary_big_endian", coordinate)
    for p in [(0, 0, 0), (1, 0, 0), (1, 1, 0.5), (0, 1, 0)]:
        out += struct.pack(order + "3" + c + "3fB", *p, 0, 0, 1, 200)
    out += struct.pack(order + "B4iB", 4, 0, 1, 2, 3, 7) + struct.pack(order + "B3iB", 3, 0, 2, 3, 9)
    return out + struct.pack(order + "2i", 0, 2)


def ply_seeds():
    ascii_body = ("0 0 0 0 0 1 200\n1 0 0 0 0 1 200\n1 1 0.5 0 0 1.0 200\n0 1 0 0 0 1 200\n"
                  "4 0 1 2 3 7\n3 0 2 3 9\n0 2\n").encode()
    return {
        "ascii.ply": ply_header("ascii") + ascii_body,
        "little.ply": ply_binary("<", "float"),
        "big_double.ply": ply_binary(">", "double"),
        "bad_index.ply": ply_header("ascii") + ascii_body.replace(b"4 0 1 2 3", b"4 0 1 2 9"),
    }


def stl_seeds():
    triangles = [((0, 0, 0), (1, 0, 0), (1, 1, 0)), ((0, 0, 0), (1, 1, 0), (0, 1, 0))]
    text = "solid seed\n"
    for t in triangles:
        text += "facet normal 0 0 1\n outer loop\n"
        text += "".join("  vertex %g %g %g\n" % p for p in t) + " endloop\nendfacet\n"
    text += "endsolid seed\n"
    binary = b"solid header of a binary file".ljust(80, b" ") + struct.pack("<I", len(triangles))
    for t in triangles:
        binary += struct.pack("<3f", 0, 0, 1) + b"".join(struct.pack("<3f", *p) for p in t) + b"\x01\x80"
    return {"ascii.stl": text.encode(), "binary.stl": binary, "cut.stl": binary[:-7]}


def gltf_seeds():
    """A sheet of two triangles with normals under a moved parent, in a data URI and in GLB."""
    import base64
    import json
    points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    buffer = b"".join(struct.pack("<3f", *p) for p in points)
    buffer += b"".join(struct.pack("<3f", 0, 0, 1) for _ in points)
    buffer += struct.pack("<6H", 0, 1, 2, 0, 2, 3)
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
           "nodes": [{"name": "Rig", "translation": [1, 0, 0], "children": [1]},
                     {"name": "Sheet", "mesh": 0, "scale": [1, 2, 1],
                      "rotation": [0, 0, 0.3826834323650898, 0.9238795325112867]}],
           "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1},
                                       "indices": 2}]}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                          "min": [0, 0, 0], "max": [1, 1, 0]},
                         {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
                         {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}],
           "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                           {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                           {"buffer": 0, "byteOffset": 96, "byteLength": 12}],
           "buffers": [{"byteLength": len(buffer)}]}
    glb_json = json.dumps(doc).encode()
    glb_json += b" " * (-len(glb_json) % 4)
    glb = struct.pack("<III", 0x46546C67, 2, 28 + len(glb_json) + len(buffer))
    glb += struct.pack("<II", len(glb_json), 0x4E4F534A) + glb_json
    glb += struct.pack("<II", len(buffer), 0x004E4942) + buffer
    doc["buffers"][0]["uri"] = ("data:application/octet-stream;base64," +
                                base64.b64encode(buffer).decode())
    data = json.dumps(doc, indent=1).encode()
    strip = json.loads(data)
    strip["meshes"][0]["primitives"][0]["mode"] = 5
    strip["nodes"][1] = {"name": "Sheet", "mesh": 0,
                         "matrix": [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1]}
    return {"data_uri.gltf": data, "sheet.glb": glb,
            "strip_matrix.gltf": json.dumps(strip).encode()}


def main():
    corpora = {"whole_run_fuzz": {name + ".bin": data for name, data in whole_run_seeds().items()},
               "obj_round_trip_fuzz": {name: text.encode() for name, text in OBJ_SEEDS.items()},
               "ply_round_trip_fuzz": ply_seeds(),
               "stl_round_trip_fuzz": stl_seeds(),
               "gltf_round_trip_fuzz": gltf_seeds()}
    for target, seeds in corpora.items():
        directory = os.path.join(HERE, "seeds", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
