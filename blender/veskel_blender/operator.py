"""mesh.veskel_fit: one fit of every mesh in Edit Mode, one undo step; and the button that
puts the 3D cursor into the centre field."""

import threading

import bpy

from . import fitting, properties, veskel


def _surface_objects(context, object_name, collection_name):
    """The Surface: every mesh of the collection, in its order, or the one object."""
    if collection_name:
        collection = bpy.data.collections.get(collection_name)
        if collection is None:
            raise ValueError('there is no collection "%s"' % collection_name)
        return [o for o in collection.all_objects if o.type == "MESH"]
    if object_name:
        obj = bpy.data.objects.get(object_name)
        if obj is None or obj.type != "MESH":
            raise ValueError('there is no mesh object "%s"' % object_name)
        return [obj]
    return []


@properties.with_setting_properties
class MESH_OT_veskel_fit(bpy.types.Operator):
    """Move the selected vertices onto the Surface with Veskel"""

    bl_idname = "mesh.veskel_fit"
    bl_label = "Veskel Fit"
    bl_options = {"REGISTER", "UNDO"}

    surface_object: bpy.props.StringProperty(
        name="Surface", description="The mesh object to fit onto"
    )
    surface_collection: bpy.props.StringProperty(
        name="Surface Collection", description="The collection whose meshes to fit onto"
    )

    @classmethod
    def poll(cls, context):
        return context.mode == "EDIT_MESH"

    def _take_scene_settings(self, context):
        """Every property the caller did not set comes from the scene's settings; once set,
        the redo panel keeps it."""
        scene = context.scene.veskel
        taken = {name: getattr(scene, name) for name in properties.OPERATOR_SETTING_NAMES}
        taken["surface_object"] = scene.surface_object.name if scene.surface_object else ""
        taken["surface_collection"] = (
            scene.surface_collection.name if scene.surface_collection else ""
        )
        for name, value in taken.items():
            if not self.properties.is_property_set(name):
                setattr(self, name, value)

    def _prepare(self, context):
        """The jobs and the surface layers. The meshes stay in Edit Mode (a change of mode
        inside the operator would be an undo step of its own)."""
        editing = [o for o in context.objects_in_mode if o.type == "MESH"]
        for obj in editing:
            obj.update_from_editmode()
        surface = _surface_objects(context, self.surface_object, self.surface_collection)
        layers = fitting.surface_layers(surface, context.evaluated_depsgraph_get())
        jobs = [fitting.Job(obj, self.only_vertex_group) for obj in editing]
        return jobs, layers

    def _finish(self, jobs, error):
        """Puts the results in (all or none) and reports."""
        if error is None:
            for job in jobs:
                fitting.apply(job)
        if isinstance(error, veskel.NoSurface):
            for message in error.messages:
                self.report({"ERROR"}, message)
            return {"CANCELLED"}
        if isinstance(error, veskel.Stopped):
            self.report({"INFO"}, "Veskel: stopped; nothing moved")
            return {"CANCELLED"}
        if error is not None:
            self.report({"ERROR"}, "Veskel: %s" % error)
            return {"CANCELLED"}
        moved = 0
        for job in jobs:
            moved += int(job.result.moved.sum())
            for warning in job.result.warnings:
                self.report({"WARNING"}, "%s: %s" % (job.obj.name, warning))
        self.report({"INFO"}, "Veskel: %d moved" % moved)
        return {"FINISHED"}

    def _settings(self):
        return properties.settings_of(self)

    def execute(self, context):
        self._take_scene_settings(context)
        try:
            jobs, layers = self._prepare(context)
        except ValueError as error:
            self.report({"ERROR"}, "Veskel: %s" % error)
            return {"CANCELLED"}
        wm = context.window_manager
        wm.progress_begin(0, 1000)

        def progress(stage, done, total):
            wm.progress_update(int(1000 * done / total) if total > 0 else 0)

        error = None
        try:
            fitting.run(jobs, layers, self._settings(), progress)
        except (veskel.VeskelError, ValueError, TypeError) as caught:
            error = caught
        finally:
            wm.progress_end()
        return self._finish(jobs, error)

    # Interactively the fit runs on a thread of its own (the package releases the GIL), so that
    # the status bar shows its progress and Esc stops it; the redo panel runs execute.
    def invoke(self, context, event):
        self._take_scene_settings(context)
        try:
            self._jobs, layers = self._prepare(context)
        except ValueError as error:
            self.report({"ERROR"}, "Veskel: %s" % error)
            return {"CANCELLED"}
        self._stop = threading.Event()
        self._state = {"stage": "", "done": 0, "total": 0, "error": None}
        settings = self._settings()

        def progress(stage, done, total):
            self._state.update(stage=stage, done=done, total=total)
            return not self._stop.is_set()

        def work():
            try:
                fitting.run(self._jobs, layers, settings, progress)
            except Exception as caught:  # reported on the main thread
                self._state["error"] = caught

        self._thread = threading.Thread(target=work, daemon=True)
        self._thread.start()
        wm = context.window_manager
        self._timer = wm.event_timer_add(0.1, window=context.window)
        wm.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type == "ESC":
            self._stop.set()
        if event.type != "TIMER" and event.type != "ESC":
            return {"RUNNING_MODAL"}
        if self._thread.is_alive():
            state = self._state
            percent = 100 * state["done"] // state["total"] if state["total"] > 0 else 0
            context.workspace.status_text_set(
                "Veskel: %s %d%% (Esc to stop)" % (state["stage"], percent)
            )
            return {"RUNNING_MODAL"}
        context.window_manager.event_timer_remove(self._timer)
        context.workspace.status_text_set(None)
        return self._finish(self._jobs, self._state["error"])

    def draw(self, context):
        from . import ui

        layout = self.layout
        layout.use_property_split = True
        layout.prop_search(self, "surface_object", bpy.data, "objects")
        layout.prop_search(self, "surface_collection", bpy.data, "collections")
        ui.draw_settings(layout, self, context)


class MESH_OT_veskel_center_from_cursor(bpy.types.Operator):
    """Put the 3D cursor's location into Veskel's centre"""

    bl_idname = "mesh.veskel_center_from_cursor"
    bl_label = "Use 3D Cursor"
    bl_options = {"REGISTER", "UNDO"}

    def execute(self, context):
        settings = context.scene.veskel
        settings.center = context.scene.cursor.location
        settings.center_auto = False
        return {"FINISHED"}
