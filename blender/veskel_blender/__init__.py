"""Veskel inside Blender: fits the selected vertices of the meshes in Edit Mode onto a Surface
object or collection with the Veskel plug-in, through the veskel Python package bundled here.

The settings are the plug-in's, under the package's keyword names, on Scene.veskel; the
operator is mesh.veskel_fit, in the sidebar's "Veskel" tab and in Mesh > Snap.
"""

bl_info = {
    "name": "Veskel",
    "author": "Veskel",
    "version": (0, 1, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Sidebar > Veskel, and Mesh > Snap > Veskel Fit (Edit Mode)",
    "description": "Move selected vertices onto a surface along an axis, toward a line or a "
    "centre, or along their normals, keeping a thickness, and relax the rest",
    "category": "Mesh",
}

import bpy

from . import operator, properties, ui

_classes = (
    properties.VeskelSettings,
    operator.MESH_OT_veskel_fit,
    operator.MESH_OT_veskel_center_from_cursor,
    ui.VIEW3D_PT_veskel,
)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.Scene.veskel = bpy.props.PointerProperty(type=properties.VeskelSettings)
    bpy.types.VIEW3D_MT_snap.append(ui.draw_snap_menu)


def unregister():
    bpy.types.VIEW3D_MT_snap.remove(ui.draw_snap_menu)
    del bpy.types.Scene.veskel
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
