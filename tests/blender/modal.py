"""The interactive fit in a real Blender, which pytest cannot drive (it would hold up the event
loop the operator runs in): invoked from the 3D view, it fits on a thread of its own and puts
the result in when done; Esc, simulated as a key press, stops a long fit with nothing moved.

    xvfb-run -a blender --factory-startup --enable-event-simulate --python tests/blender/modal.py -- ZIP

Exits 0 when both went as they should, 1 otherwise, with a line saying which.
"""

import os
import shutil
import sys
import tempfile

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
zip_path = sys.argv[sys.argv.index("--") + 1]
user = tempfile.mkdtemp(prefix="veskel-blender-")
os.environ["BLENDER_USER_SCRIPTS"] = user
bpy.ops.preferences.addon_install(filepath=zip_path)
bpy.ops.preferences.addon_enable(module="veskel_blender")

import numpy as np  # noqa: E402

import test_addon as scenes  # noqa: E402

failures = []
state = {}


def finish():
    shutil.rmtree(user, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    print("modal fit and sidebar: %d passed, %d failed" % (3 - len(failures), len(failures)))
    sys.stdout.flush()
    os._exit(1 if failures else 0)


def invoke(ground_cells, press_esc):
    """A plane over a terrain of ground_cells x ground_cells quads, fitted from the 3D view.
    The terrain is not drawn, so that the window shows the fit's progress at once."""
    scenes.clear()
    plane = scenes.mesh_object("Plane", scenes.grid(2.0, 10), scenes.transform((0, 0, 1.5)))
    ground = scenes.mesh_object("Ground", scenes.terrain(3.0, ground_cells))
    ground.hide_viewport = True
    settings = bpy.context.scene.veskel
    settings.direction = "-"
    settings.surface_object = bpy.data.objects["Ground"]
    state["plane"] = plane
    state["before"] = scenes.stored(plane)
    scenes.edit([plane])
    window = bpy.context.window_manager.windows[0]
    area = next(a for a in window.screen.areas if a.type == "VIEW_3D")
    region = next(r for r in area.regions if r.type == "WINDOW")
    with bpy.context.temp_override(window=window, area=area, region=region):
        answer = bpy.ops.mesh.veskel_fit("INVOKE_DEFAULT")
    if answer != {"RUNNING_MODAL"}:
        failures.append("invoke gave %s" % answer)
    if press_esc:
        window.event_simulate(type="ESC", value="PRESS")
        window.event_simulate(type="ESC", value="RELEASE")


def changed():
    return not np.array_equal(scenes.stored(state["plane"]), state["before"])


def small_fit():
    invoke(20, press_esc=False)
    bpy.app.timers.register(check_small_fit, first_interval=1.0)


def check_small_fit():
    if bpy.context.mode != "EDIT_MESH" or not changed():
        failures.append("the interactive fit did not move the plane")
    bpy.app.timers.register(long_fit_stopped, first_interval=0.1)


def long_fit_stopped():
    invoke(1000, press_esc=True)
    bpy.app.timers.register(check_long_fit, first_interval=4.0)


def check_long_fit():
    if bpy.context.mode != "EDIT_MESH" or changed():
        failures.append("Esc did not stop the long fit with nothing moved")
    show_the_sidebar()


drawn = []


def show_the_sidebar():
    """The Veskel tab drawn in the sidebar, its settings greyed as the panel asks."""
    from veskel_blender import ui

    original = ui.draw_settings

    def recording(layout, holder, context, **keywords):
        try:
            original(layout, holder, context, **keywords)
            drawn.append("drawn")
        except Exception as error:
            drawn.append(repr(error))
            raise

    ui.draw_settings = recording

    # Blender 3.4 cannot choose the sidebar's tab from Python: the Veskel tab's panel is shown
    # in the tab that opens first as well.
    class VIEW3D_PT_veskel_in_item(bpy.types.Panel):
        bl_label = "Veskel"
        bl_space_type = "VIEW_3D"
        bl_region_type = "UI"
        bl_category = "Item"
        bl_context = "mesh_edit"
        draw = ui.VIEW3D_PT_veskel.draw

    bpy.utils.register_class(VIEW3D_PT_veskel_in_item)
    window = bpy.context.window_manager.windows[0]
    area = next(a for a in window.screen.areas if a.type == "VIEW_3D")
    area.spaces[0].show_region_ui = True
    area.tag_redraw()
    bpy.app.timers.register(check_the_sidebar, first_interval=1.0)


def check_the_sidebar():
    if "drawn" not in drawn:
        failures.append("the sidebar's settings were not drawn: %s" % drawn[:3])
    finish()


bpy.app.timers.register(small_fit, first_interval=0.3)
