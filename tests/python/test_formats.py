"""read_ply, read_stl, read_gltf, write_mesh and fit_files on the other formats: the command's
readers, writers and run, so a script writes what the command writes, byte for byte."""

import os

import numpy as np
import pytest

import veskel
from conftest import example


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize(
    "read, name, points, faces",
    [
        (veskel.read_ply, "scan.ply", 441, 800),
        (veskel.read_stl, "sheet.stl", 121, 200),
        (lambda path: veskel.read_gltf(path, ["Sheet"]), "scene.gltf", 121, 200),
    ],
)
def test_each_reader_gives_the_points_and_faces(read, name, points, faces):
    mesh = read(example(name))
    assert mesh.point_count == points
    assert mesh.points.shape == (points, 3)
    counts, indices = mesh.faces
    assert len(counts) == faces and counts.sum() == len(indices)
    assert indices.max() < points


def test_write_mesh_and_fit_files_write_the_commands_bytes(command, tmp_path):
    status, _, err = command(
        "--fg", example("sheet.stl"), "--bg", example("surface.obj"), "-o",
        str(tmp_path / "command.stl"))
    assert status == 0, err
    result = veskel.fit_files(example("sheet.stl"), example("surface.obj"), tmp_path / "files.stl")
    assert result.moved == 121
    assert read_bytes(tmp_path / "files.stl") == read_bytes(tmp_path / "command.stl")
    # The fitted points written back through write_mesh give the same file; unmoved, the input.
    mesh = veskel.read_stl(example("sheet.stl"))
    fitted = veskel.read_stl(tmp_path / "command.stl")
    veskel.write_mesh(tmp_path / "written.stl", mesh, fitted.points)
    assert read_bytes(tmp_path / "written.stl") == read_bytes(tmp_path / "command.stl")
    veskel.write_mesh(tmp_path / "same.stl", mesh, mesh.points)
    assert read_bytes(tmp_path / "same.stl") == read_bytes(example("sheet.stl"))


def test_fit_files_takes_the_gltf_nodes(tmp_path):
    out = tmp_path / "fit.gltf"
    result = veskel.fit_files(
        example("scene.gltf"), example("scene.gltf"), out, fg_nodes="Sheet", bg_nodes=["Surface"])
    assert result.moved == 121
    assert os.path.exists(tmp_path / "fit.bin")
    fitted = veskel.read_gltf(out, ["Sheet"])
    assert np.all(fitted.points[:, 2] > 0.3)
    with pytest.raises(ValueError, match="give the foreground with --fg-node NAME"):
        veskel.fit_files(example("scene.gltf"), example("scene.gltf"), tmp_path / "no.gltf")
    assert not os.path.exists(tmp_path / "no.gltf")


def test_bad_input_is_the_readers_line(tmp_path):
    path = tmp_path / "bad.ply"
    path.write_text("ply\nformat ascii 1.0\nend_header\n")
    with pytest.raises(ValueError, match="bad.ply: no vertex element"):
        veskel.read_ply(path)
    with pytest.raises(OSError):
        veskel.read_stl(tmp_path / "missing.stl")
    with pytest.raises(TypeError):
        veskel.write_mesh(tmp_path / "x.obj", veskel.read_obj(example("sheet.obj")), [[0, 0, 0]])
