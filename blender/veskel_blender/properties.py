"""The plug-in's settings as Blender properties, with the plug-in's own defaults and the
greying of its own options panel."""

import functools

import bpy

from . import veskel

# The plug-in's defaults, asked of its panel once the add-on loads.
DEFAULTS = veskel.defaults()

# The settings in the order the sidebar shows them: the package's keyword names.
SETTING_NAMES = (
    "mode",
    "axis",
    "direction",
    "thickness",
    "not_back",
    "zoom_polygon",
    "fore_ground",
    "center",
    "magnet",
    "over_move",
    "force_move",
    "force_plus",
    "fall_off",
)


# Every setting the operator takes from the scene: the plug-in's and how to pick the centre and
# the points.
OPERATOR_SETTING_NAMES = SETTING_NAMES + ("center_auto", "only_vertex_group")


def setting_properties():
    """The annotations of the 13 settings (the centre as one 3-vector), for the scene's
    settings and the operator's redo panel alike."""
    return {
        "mode": bpy.props.EnumProperty(
            name="Mode",
            items=[
                ("flat", "Flat", "Move each point along one axis of the world"),
                ("pipe", "Pipe", "Move each point toward or away from a line through the centre"),
                ("ball", "Ball", "Move each point toward or away from the centre"),
                ("fit", "Fit", "Move each point along the normals of its own faces"),
            ],
            default=DEFAULTS["mode"],
        ),
        "axis": bpy.props.EnumProperty(
            name="Axis",
            items=[
                ("z", "Z", "Along Z (Flat), or a line along Z (Pipe)"),
                ("y", "Y", "Along Y (Flat), or a line along Y (Pipe)"),
                ("x", "X", "Along X (Flat), or a line along X (Pipe)"),
            ],
            default=DEFAULTS["axis"],
        ),
        "direction": bpy.props.EnumProperty(
            name="Direction",
            items=[
                ("+", "+", "Flat: the positive axis direction. Pipe, Ball: toward the line or the "
                 "centre. Fit: against the normals"),
                ("-", "-", "Flat: the negative axis direction. Pipe, Ball: away from the line or "
                 "the centre. Fit: along the normals"),
            ],
            default=DEFAULTS["direction"],
        ),
        "thickness": bpy.props.FloatProperty(
            name="Thickness",
            description="Stop this far short of the surface; negative: go beyond it",
            default=DEFAULTS["thickness"],
            subtype="DISTANCE",
            unit="LENGTH",
        ),
        "not_back": bpy.props.BoolProperty(
            name="Not Back",
            description="Move a point only when its new place lies ahead of it",
            default=DEFAULTS["not_back"],
        ),
        "zoom_polygon": bpy.props.FloatProperty(
            name="Zoom Polygon",
            description="Push every surface polygon's corners this far out from its centre "
            "before fitting",
            default=DEFAULTS["zoom_polygon"],
            subtype="DISTANCE",
            unit="LENGTH",
        ),
        "fore_ground": bpy.props.BoolProperty(
            name="Fore Ground",
            description="With Zoom Polygon: move every selected point that far along its line, "
            "without a surface and without relaxing",
            default=DEFAULTS["fore_ground"],
        ),
        "center": bpy.props.FloatVectorProperty(
            name="Center",
            description="The Ball centre, a point of the Pipe line, in world space",
            default=DEFAULTS["center"],
            size=3,
            subtype="TRANSLATION",
            unit="LENGTH",
        ),
        "magnet": bpy.props.FloatProperty(
            name="Magnet",
            description="Fit: bend each point's line toward the nearest surface triangle, this "
            "many times as strongly as its normals",
            default=DEFAULTS["magnet"],
        ),
        "over_move": bpy.props.FloatProperty(
            name="Over Move",
            description="Put back a point that moved more than (1 + this) times the mean move "
            "of its moved neighbours; 0: never",
            default=DEFAULTS["over_move"],
        ),
        "force_move": bpy.props.FloatProperty(
            name="Force Move",
            description="Drag the points that found no surface along with their moved "
            "neighbours, ring by ring, by this constant factor",
            default=DEFAULTS["force_move"],
        ),
        "force_plus": bpy.props.FloatProperty(
            name="Force Plus",
            description="The same, by a factor that shrinks by Fall Off with every ring",
            default=DEFAULTS["force_plus"],
        ),
        "fall_off": bpy.props.FloatProperty(
            name="Fall Off",
            description="What Force Plus is multiplied by from one ring to the next",
            default=DEFAULTS["fall_off"],
        ),
        "center_auto": bpy.props.BoolProperty(
            name="Auto Center",
            description="Take the centre of the Surface's bounding box (for Pipe, the line "
            "through it) instead of the field",
            default=False,
        ),
        "only_vertex_group": bpy.props.StringProperty(
            name="Only Vertex Group",
            description="Fit the vertices of this group (weight above 0) instead of the "
            "selected ones",
            default="",
        ),
    }


def with_setting_properties(cls):
    """The class with the settings' properties added to its own."""
    cls.__annotations__ = dict(setting_properties(), **cls.__annotations__)
    return cls


def _surface_object_poll(self, obj):
    return obj.type == "MESH"


@with_setting_properties
class VeskelSettings(bpy.types.PropertyGroup):
    """Scene.veskel: the settings the sidebar shows and the operator starts from."""

    surface_object: bpy.props.PointerProperty(
        name="Surface",
        description="The mesh to fit onto, with its modifiers",
        type=bpy.types.Object,
        poll=_surface_object_poll,
    )
    surface_collection: bpy.props.PointerProperty(
        name="Surface Collection",
        description="Fit onto every mesh of this collection (instead of the Surface object), "
        "each with its modifiers",
        type=bpy.types.Collection,
    )


def settings_of(holder):
    """The package's keywords from a holder of the settings (Scene.veskel or the operator)."""
    values = {name: getattr(holder, name) for name in SETTING_NAMES}
    values["center"] = "auto" if holder.center_auto else tuple(holder.center)
    return values


@functools.lru_cache(maxsize=64)
def _ghosted(items):
    return frozenset(veskel.ghosted(**dict(items)))


def greyed(holder):
    """The names the plug-in's panel greys out for the holder's settings, asked of the panel
    itself: setting names, the centre's fields as center_x, center_y, center_z."""
    values = settings_of(holder)
    if values["center"] == "auto":
        values["center"] = DEFAULTS["center"]
    return _ghosted(tuple(sorted(values.items())))
