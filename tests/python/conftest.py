"""What the package's tests share: the built command, the example scenes, a scene generator.

ctest runs them with PYTHONPATH at the build's python/ folder and VESKEL_CLI at the built
command; run by hand: PYTHONPATH=build/dev/python VESKEL_CLI=build/dev/bin/veskel
/usr/bin/python3 -m pytest tests/python
"""

import json
import os
import subprocess

import numpy as np
import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")


def example(name):
    return os.path.join(EXAMPLES, name)


def read_positions(path):
    """The x y z of every v line, read as the command's reader reads them (correctly rounded)."""
    with open(path) as f:
        return np.array(
            [[float(t) for t in line.split()[1:4]] for line in f if line.startswith("v ")],
            dtype=np.float64,
        )


def read_faces(path):
    """Every f line's 0-based point indices (the examples use positive indices only)."""
    with open(path) as f:
        return [
            [int(entry.split("/")[0]) - 1 for entry in line.split()[1:]]
            for line in f
            if line.startswith("f ")
        ]


@pytest.fixture(scope="session")
def command():
    """Runs the built veskel command with --json; gives (status, summary or None, stderr)."""
    path = os.environ.get("VESKEL_CLI")
    if not path:
        pytest.fail("VESKEL_CLI must name the built veskel command")

    def run(*args):
        done = subprocess.run(
            [path, "--json", "--quiet", *args], capture_output=True, text=True, check=False
        )
        summary = json.loads(done.stdout) if done.returncode == 0 else None
        return done.returncode, summary, done.stderr

    return run


def grid(n, z, low=-1.0, high=1.0, bump=0.0):
    """An n x n grid of quads over [low, high]^2 at z + bump cos(3x) cos(3y), facing +z."""
    t = np.linspace(low, high, n)
    x, y = np.meshgrid(t, t)
    points = np.stack([x.ravel(), y.ravel(), (z + bump * np.cos(3 * x) * np.cos(3 * y)).ravel()],
                      axis=1)
    i = np.arange(n - 1)
    a = (i[None, :] + n * i[:, None]).ravel()
    return points, np.stack([a, a + 1, a + n + 1, a + n], axis=1)
