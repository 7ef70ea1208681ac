# Writes the fixtures beside it with Blender's own exporters (Debian's Blender 3.4):
#   blender -b --factory-startup --python tests/cli/exported/export.py -- tests/cli/exported
# A 3 x 3 grid (a plane subdivided once), moved, turned and stretched, alone as PLY and STL
# (ASCII and binary each), and with a large roof above it as glTF (.glb, and .gltf with .bin).
import os
import sys

import numpy as np

if not hasattr(np, "bool"):
    np.bool = bool  # Debian's numpy 1.24 dropped the alias that Blender 3.4's glTF code uses
import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_plane_add(size=2)
grid = bpy.context.active_object
grid.name = "Grid"
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.subdivide(number_cuts=1)
bpy.ops.object.mode_set(mode="OBJECT")
grid.location = (0.5, 0.25, 0.0)
grid.rotation_euler = (0.0, 0.0, 0.5)
grid.scale = (1.0, 2.0, 1.0)
bpy.ops.mesh.primitive_plane_add(size=8, location=(0, 0, 1.5))
bpy.context.active_object.name = "Roof"
for o in bpy.data.objects:
    o.select_set(o.name == "Grid")
bpy.context.view_layer.objects.active = grid
bpy.ops.export_mesh.ply(filepath=os.path.join(out, "grid_binary.ply"), use_selection=True, use_ascii=False)
bpy.ops.export_mesh.ply(filepath=os.path.join(out, "grid_ascii.ply"), use_selection=True, use_ascii=True)
bpy.ops.export_mesh.stl(filepath=os.path.join(out, "grid_binary.stl"), use_selection=True, ascii=False)
bpy.ops.export_mesh.stl(filepath=os.path.join(out, "grid_ascii.stl"), use_selection=True, ascii=True)
for o in bpy.data.objects:
    o.select_set(True)
bpy.ops.export_scene.gltf(filepath=os.path.join(out, "scene.glb"), export_format="GLB")
bpy.ops.export_scene.gltf(filepath=os.path.join(out, "scene.gltf"), export_format="GLTF_SEPARATE")
