"""Runs the add-on's tests inside Blender: installs the built zip into a temporary user folder,
enables it, then runs pytest on test_addon.py once Blender's event loop has started (undo
needs it, so Blender runs in a window, under Xvfb in ctest), and quits with pytest's status.

    xvfb-run -a blender --factory-startup --python tests/blender/run.py -- ZIP [PICTURE_DIR]
"""

import os
import shutil
import sys
import tempfile

import bpy


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:]
    os.environ["VESKEL_ADDON_ZIP"] = arguments[0]
    if len(arguments) > 1:
        os.environ["VESKEL_PICTURE_DIR"] = arguments[1]
    user = tempfile.mkdtemp(prefix="veskel-blender-")
    os.environ["BLENDER_USER_SCRIPTS"] = user
    bpy.ops.preferences.addon_install(filepath=arguments[0])
    bpy.ops.preferences.addon_enable(module="veskel_blender")

    def run_tests():
        import pytest

        here = os.path.dirname(os.path.abspath(__file__))
        status = pytest.main(["-q", "-p", "no:cacheprovider", os.path.join(here, "test_addon.py")])
        shutil.rmtree(user, ignore_errors=True)
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(int(status))

    bpy.app.timers.register(run_tests, first_interval=0.2)


main()
