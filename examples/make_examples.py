#!/usr/bin/env python3
"""Writes the example scenes of the veskel command beside this script.

sheet.obj    a flat 11 x 11 sheet of quads at z = 0 over [-1, 1] x [-1, 1], facing +z
surface.obj  a curved surface above it, z = 0.8 + 0.3 cos(1.4 x) cos(1.4 y) + 0.15 x
shell.obj    a box of side 3 around the origin, 4 x 4 quads a side, facing outward
sphere.obj   a sphere of radius 1 at the origin, 24 x 12 facets, facing outward
scan.ply     a scan-like terrain above the sheet, binary PLY with normals, colours and a
             confidence per point
sheet.stl    the sheet as a binary STL, two triangles a quad
scene.gltf   a glTF scene (with scene.bin): the sheet as node "Sheet", turned and lifted under a
             parent "Rig", and the curved surface as node "Surface" above it

Standard library only; the output is the same on every run, so the committed files can be
checked against a fresh run: python3 examples/make_examples.py && git diff --exit-code examples
"""

import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def number(value):
    """Six decimals at most, no negative zero, shortest text."""
    value = round(value, 6)
    if value == 0:
        value = 0.0
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


def newell_normal(points):
    nx = ny = nz = 0.0
    for i, (xi, yi, zi) in enumerate(points):
        xj, yj, zj = points[(i + 1) % len(points)]
        nx += (yi - yj) * (zi + zj)
        ny += (zi - zj) * (xi + xj)
        nz += (xi - xj) * (yi + yj)
    return nx, ny, nz


def facing(vertices, face, outward):
    """The face's corners in the order whose normal points along `outward`."""
    normal = newell_normal([vertices[k] for k in face])
    if sum(n * o for n, o in zip(normal, outward)) < 0:
        return list(reversed(face))
    return face


def write_obj(name, comment, vertices, faces):
    lines = ["# " + line for line in comment]
    lines.append("o " + os.path.splitext(name)[0])
    lines += ["v %s %s %s" % tuple(number(c) for c in v) for v in vertices]
    lines += ["f " + " ".join(str(k + 1) for k in face) for face in faces]
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def grid(count, low, high, height):
    """A (count x count)-vertex grid of quads over [low, high]^2 at z = height(x, y)."""
    step = (high - low) / (count - 1)
    vertices = []
    for j in range(count):
        for i in range(count):
            x, y = low + i * step, low + j * step
            vertices.append((x, y, height(x, y)))
    faces = []
    for j in range(count - 1):
        for i in range(count - 1):
            a = j * count + i
            faces.append(facing(vertices, [a, a + 1, a + count + 1, a + count], (0, 0, 1)))
    return vertices, faces


def sphere(radius, around, rings):
    """A latitude-longitude sphere: fans at the poles, quads between."""
    vertices = [(0.0, 0.0, radius)]
    for ring in range(1, rings):
        theta = math.pi * ring / rings
        for k in range(around):
            phi = 2 * math.pi * k / around
            vertices.append((radius * math.sin(theta) * math.cos(phi),
                             radius * math.sin(theta) * math.sin(phi),
                             radius * math.cos(theta)))
    vertices.append((0.0, 0.0, -radius))
    south = len(vertices) - 1

    def at(ring, k):
        return 1 + (ring - 1) * around + k % around

    faces = []
    for k in range(around):
        faces.append([0, at(1, k), at(1, k + 1)])
        faces.append([south, at(rings - 1, k + 1), at(rings - 1, k)])
        for ring in range(1, rings - 1):
            faces.append([at(ring, k), at(ring + 1, k), at(ring + 1, k + 1), at(ring, k + 1)])
    outward = []
    for face in faces:
        centre = [sum(vertices[k][c] for k in face) / len(face) for c in range(3)]
        outward.append(facing(vertices, face, centre))
    return vertices, outward


def box(half, cells):
    """The surface of the cube [-half, half]^3, cells x cells quads a side, corners shared."""
    index = {}
    vertices = []

    def vertex(i, j, k):
        if (i, j, k) not in index:
            index[(i, j, k)] = len(vertices)
            vertices.append(tuple(-half + 2 * half * c / cells for c in (i, j, k)))
        return index[(i, j, k)]

    faces = []
    for axis in range(3):
        for side in (0, cells):
            outward = [0, 0, 0]
            outward[axis] = 1 if side else -1
            for a in range(cells):
                for b in range(cells):
                    corners = []
                    for da, db in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        c = [0, 0, 0]
                        c[axis] = side
                        c[(axis + 1) % 3] = a + da
                        c[(axis + 2) % 3] = b + db
                        corners.append(vertex(*c))
                    faces.append(corners)
    return vertices, [facing(vertices, face, _centre(vertices, face)) for face in faces]


def _centre(vertices, face):
    return [sum(vertices[k][c] for k in face) / len(face) for c in range(3)]


def vertex_normals(vertices, faces):
    """The normalised sum of the Newell normals of the faces around each point."""
    sums = [[0.0, 0.0, 0.0] for _ in vertices]
    for face in faces:
        n = newell_normal([vertices[k] for k in face])
        for k in face:
            for c in range(3):
                sums[k][c] += n[c]
    out = []
    for s in sums:
        length = math.sqrt(sum(c * c for c in s)) or 1.0
        out.append(tuple(c / length for c in s))
    return out


def write_scan(name, comment, vertices, faces):
    """Binary little-endian PLY: x y z, nx ny nz, red green blue, confidence; triangles."""
    header = ["ply", "format binary_little_endian 1.0"] + ["comment " + c for c in comment]
    header += ["element vertex %d" % len(vertices)]
    header += ["property float %s" % p for p in ("x", "y", "z", "nx", "ny", "nz")]
    header += ["property uchar red", "property uchar green", "property uchar blue",
               "property float confidence"]
    triangles = [t for f in faces for t in ([f[0], f[1], f[2]], [f[0], f[2], f[3]])]
    header += ["element face %d" % len(triangles), "property list uchar int vertex_indices",
               "end_header"]
    data = ("\n".join(header) + "\n").encode()
    for (x, y, z), n in zip(vertices, vertex_normals(vertices, faces)):
        shade = int(round(255 * min(1.0, max(0.0, z - 0.4))))
        confidence = 1.0 - 0.5 * min(1.0, math.hypot(x, y) / 1.8)
        data += struct.pack("<6f3Bf", x, y, z, *n, shade, 128, 255 - shade, confidence)
    for t in triangles:
        data += struct.pack("<B3i", 3, *t)
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def write_stl(name, comment, vertices, faces):
    """Binary STL, two triangles a quad."""
    header = (" ".join(comment)).encode()[:80].ljust(80, b" ")
    triangles = [t for f in faces for t in ([f[0], f[1], f[2]], [f[0], f[2], f[3]])]
    data = header + struct.pack("<I", len(triangles))
    for t in triangles:
        n = newell_normal([vertices[k] for k in t])
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        data += struct.pack("<3f", *(c / length for c in n))
        for k in t:
            data += struct.pack("<3f", *vertices[k])
        data += b"\0\0"
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def write_gltf(name, comment, sheet, surface):
    """The sheet (node "Sheet", in its own space: a quarter turn about z and 0.25 lower, under a
    parent "Rig" that moves it 0.2 along x) and the surface (node "Surface", as it is), with
    POSITION, NORMAL and triangle indices in one external buffer."""
    buffer = b""
    views, accessors = [], []

    def add(data, **accessor):
        nonlocal buffer
        views.append({"buffer": 0, "byteOffset": len(buffer), "byteLength": len(data)})
        buffer += data + b"\0" * (-len(data) % 4)
        accessor["bufferView"] = len(views) - 1
        accessors.append(accessor)
        return len(accessors) - 1

    def mesh(vertices, faces):
        triangles = [k for f in faces for t in ([f[0], f[1], f[2]], [f[0], f[2], f[3]]) for k in t]
        positions = b"".join(struct.pack("<3f", *v) for v in vertices)
        low = [min(v[c] for v in vertices) for c in range(3)]
        high = [max(v[c] for v in vertices) for c in range(3)]
        p = add(positions, componentType=5126, count=len(vertices), type="VEC3",
                min=[float(struct.unpack("<f", struct.pack("<f", c))[0]) for c in low],
                max=[float(struct.unpack("<f", struct.pack("<f", c))[0]) for c in high])
        n = add(b"".join(struct.pack("<3f", *v) for v in vertex_normals(vertices, faces)),
                componentType=5126, count=len(vertices), type="VEC3")
        i = add(struct.pack("<%dH" % len(triangles), *triangles), componentType=5123,
                count=len(triangles), type="SCALAR")
        return {"primitives": [{"attributes": {"POSITION": p, "NORMAL": n}, "indices": i}]}

    # The sheet in its node's space: turned back a quarter turn and 0.25 higher, so that the
    # node's transform puts it where sheet.obj is, but 0.2 along x.
    local = [(y, -x, z + 0.25) for x, y, z in sheet[0]]
    doc = {
        "asset": {"version": "2.0", "generator": comment},
        "scene": 0,
        "scenes": [{"nodes": [0, 2]}],
        "nodes": [{"name": "Rig", "translation": [0.2, 0, 0], "children": [1]},
                  {"name": "Sheet", "mesh": 0, "translation": [0, 0, -0.25],
                   "rotation": [0, 0, math.sqrt(0.5), math.sqrt(0.5)]},
                  {"name": "Surface", "mesh": 1}],
        "meshes": [mesh(local, sheet[1]), mesh(*surface)],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(buffer), "uri": os.path.splitext(name)[0] + ".bin"}],
    }
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        out.write(json.dumps(doc, indent=1) + "\n")
    with open(os.path.join(HERE, os.path.splitext(name)[0] + ".bin"), "wb") as out:
        out.write(buffer)


def main():
    made = "Made by examples/make_examples.py."
    sheet = grid(11, -1.0, 1.0, lambda x, y: 0.0)
    write_obj("sheet.obj", [made, "A flat sheet to fit onto surface.obj (Flat, Pipe, Fit)."], *sheet)
    surface = grid(17, -1.25, 1.25,
                   lambda x, y: 0.8 + 0.3 * math.cos(1.4 * x) * math.cos(1.4 * y) + 0.15 * x)
    write_obj("surface.obj", [made, "A curved surface above sheet.obj."], *surface)
    shell = box(1.5, 4)
    write_obj("shell.obj", [made, "A box around sphere.obj, to shrink onto it (Ball, Fit)."], *shell)
    ball = sphere(1.0, 24, 12)
    write_obj("sphere.obj", [made, "A sphere of radius 1 at the origin."], *ball)
    scan = grid(21, -1.5, 1.5, lambda x, y: 0.9 + 0.1 * math.sin(3 * x) * math.sin(2 * y) + 0.1 * y)
    write_scan("scan.ply", [made, "A scan-like terrain above sheet.obj."], *scan)
    write_stl("sheet.stl", [made, "sheet.obj as STL."], *sheet)
    write_gltf("scene.gltf", made, sheet, surface)


if __name__ == "__main__":
    main()
