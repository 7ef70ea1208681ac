#!/usr/bin/python3
"""What veskel.fit costs beyond the activation the command runs: a sheet of P points under a
bumpy roof of T quads, fitted along +z, R times.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_overhead.py [P [T [R]]]

Defaults: 1000000 points, 2000000 quads, 5 runs. For each run it prints the whole call
(`seconds`: checking the arrays, copying them in, the run, the result arrays), the activation
(`activation_seconds`: building the host's scene and the plug-in's activation, the path the
command takes once its files are read) and their difference, the overhead; then the medians.
"""

import statistics
import sys

import numpy as np

import veskel


def grid(n, z, low, high, bump):
    t = np.linspace(low, high, n)
    x, y = np.meshgrid(t, t)
    points = np.stack([x.ravel(), y.ravel(), (z + bump * np.cos(3 * x) * np.cos(3 * y)).ravel()],
                      axis=1)
    i = np.arange(n - 1)
    a = (i[None, :] + n * i[:, None]).ravel()
    return points, np.stack([a, a + 1, a + n + 1, a + n], axis=1)


def main():
    points = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    quads = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sheet = grid(round(points**0.5), 0.0, -1.0, 1.0, 0.0)
    roof = grid(round(quads**0.5) + 1, 1.0, -1.5, 1.5, 0.2)
    print("%d points, %d background quads, %d runs" % (len(sheet[0]), len(roof[1]), runs))
    whole, activation = [], []
    for _ in range(runs):
        r = veskel.fit(*sheet, [roof])
        assert r.moved.all()
        whole.append(r.seconds)
        activation.append(r.activation_seconds)
        print("  fit %.3f s  activation %.3f s  overhead %.3f s"
              % (r.seconds, r.activation_seconds, r.seconds - r.activation_seconds))
    overhead = [w - a for w, a in zip(whole, activation)]
    print("median: fit %.3f s, activation %.3f s, overhead %.3f s (%.0f%% of the activation)"
          % (statistics.median(whole), statistics.median(activation), statistics.median(overhead),
             100 * statistics.median(overhead) / statistics.median(activation)))


if __name__ == "__main__":
    main()
