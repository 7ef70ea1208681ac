"""The interactive fit in a real Blender, which pytest cannot drive (it would hold up the event
loop the operator runs in): invoked from the 3D view, it fits on a thread of its own and puts
the result in when done; Esc, simulated as a key press, stops a fit with nothing moved.

    xvfb-run -a blender --factory-startup --enable-event-simulate --python tests/blender/modal.py -- ZIP

Exits 0 when both went as they should, 1 otherwise, with a line saying which.
"""

import os
import shutil
import sys
import tempfile
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
zip_path = sys.argv[sys.argv.index("--") + 1]
user = tempfile.mkdtemp(prefix="veskel-blender-")
os.environ["BLENDER_USER_SCRIPTS"] = user
bpy.ops.preferences.addon_install(filepath=zip_path)
bpy.ops.preferences.addon_enable(module="veskel_blender")

import numpy as np  # noqa: E402

import test_addon as scenes  # noqa: E402

from veskel_blender import fitting, operator  # noqa: E402

failures = []
state = {}

# Watched, not changed: when the operator has put its result in (or not) and what it gave.
_finish = operator.MESH_OT_veskel_fit._finish


def watched_finish(self, jobs, error):
    answer = _finish(self, jobs, error)
    state["finished"] = (answer, type(error).__name__ if error else None)
    return answer


operator.MESH_OT_veskel_fit._finish = watched_finish

# The long fit waits for Esc before it starts, so that Esc always comes while it runs: the
# operator's progress callback says stop once Esc has reached the operator.
_run = fitting.run


def run_after_esc(jobs, layers, settings, progress=None):
    if state.get("hold"):
        for _ in range(2000):
            if progress("waiting", 0, 1) is False:
                break
            time.sleep(0.01)
    return _run(jobs, layers, settings, progress)


fitting.run = run_after_esc


def when_finished(then, deadline=60.0):
    """Calls `then` once the operator has finished, looking every tenth of a second."""
    started = time.monotonic()

    def look():
        if "finished" in state or time.monotonic() - started > deadline:
            then()
            return None
        return 0.1

    bpy.app.timers.register(look, first_interval=0.1)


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
    state.pop("finished", None)
    state["hold"] = press_esc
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
    when_finished(check_small_fit)


def check_small_fit():
    if state.get("finished") != ({"FINISHED"}, None) or bpy.context.mode != "EDIT_MESH" or (
        not changed()
    ):
        failures.append("the interactive fit did not move the plane: %s" % state.get("finished"))
    bpy.app.timers.register(long_fit_stopped, first_interval=0.1)


def long_fit_stopped():
    invoke(300, press_esc=True)
    when_finished(check_long_fit)


def check_long_fit():
    if state.get("finished") != ({"CANCELLED"}, "Stopped") or bpy.context.mode != "EDIT_MESH" or (
        changed()
    ):
        failures.append("Esc did not stop the fit with nothing moved: %s" % state.get("finished"))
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
    started = time.monotonic()

    def look():
        if "drawn" in drawn or time.monotonic() - started > 60.0:
            if "drawn" not in drawn:
                failures.append("the sidebar's settings were not drawn: %s" % drawn[:3])
            finish()
        return 0.1

    bpy.app.timers.register(look, first_interval=0.1)


bpy.app.timers.register(small_fit, first_interval=0.3)
