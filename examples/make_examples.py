#!/usr/bin/env python3
"""Writes the example scenes of the veskel command beside this script.

sheet.obj    a flat 11 x 11 sheet of quads at z = 0 over [-1, 1] x [-1, 1], facing +z
surface.obj  a curved surface above it, z = 0.8 + 0.3 cos(1.4 x) cos(1.4 y) + 0.15 x
shell.obj    a box of side 3 around the origin, 4 x 4 quads a side, facing outward
sphere.obj   a sphere of radius 1 at the origin, 24 x 12 facets, facing outward

Standard library only; the output is the same on every run, so the committed files can be
checked against a fresh run: python3 examples/make_examples.py && git diff --exit-code examples
"""

import math
import os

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


if __name__ == "__main__":
    main()
