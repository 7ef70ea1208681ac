"""The sidebar's "Veskel" tab and the entry in Mesh > Snap."""

import bpy

from . import properties

_CENTER_FIELDS = ("center_x", "center_y", "center_z")


def draw_settings(layout, holder, context, surface_from_scene=False):
    """The settings, greyed out as the plug-in's own panel greys them."""
    greyed = properties.greyed(holder)
    layout.use_property_split = True
    layout.use_property_decorate = False
    for name in properties.SETTING_NAMES:
        if name == "center":
            column = layout.column(align=True)
            for index, field in enumerate(_CENTER_FIELDS):
                row = column.row(align=True)
                row.active = field not in greyed and not holder.center_auto
                row.prop(holder, "center", index=index, text="Center " + "XYZ"[index])
            row = layout.row(align=True)
            row.active = not set(_CENTER_FIELDS) <= greyed
            row.prop(holder, "center_auto")
            if surface_from_scene:
                row.operator("mesh.veskel_center_from_cursor", text="", icon="PIVOT_CURSOR")
            continue
        row = layout.row()
        row.active = name not in greyed
        row.prop(holder, name)
    obj = context.active_object
    if obj is not None and obj.type == "MESH":
        layout.prop_search(holder, "only_vertex_group", obj, "vertex_groups")


class VIEW3D_PT_veskel(bpy.types.Panel):
    bl_label = "Veskel"
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "Veskel"
    bl_context = "mesh_edit"

    def draw(self, context):
        settings = context.scene.veskel
        layout = self.layout
        column = layout.column()
        column.use_property_split = True
        column.prop(settings, "surface_object")
        column.prop(settings, "surface_collection")
        draw_settings(layout.column(), settings, context, surface_from_scene=True)
        layout.operator("mesh.veskel_fit", icon="MOD_SHRINKWRAP")


def draw_snap_menu(self, context):
    if context.mode == "EDIT_MESH":
        self.layout.separator()
        self.layout.operator("mesh.veskel_fit", icon="MOD_SHRINKWRAP")
