# The whole command on the benchmark's scenes written as OBJ files: `veskel` reading both files,
# fitting and writing the result, timed from outside (its start-up included) with its resident
# peak, and, when Blender is given, Blender doing the same job (bench/blender_scenes.py job,
# timed inside Blender, its start-up left out). The two run in turn, round by round, so that a
# slow spell of a shared machine falls on both alike. Prints one JSON list of
#   {tool, mode, P, T, ms, peak_mb, rounds, [import_ms, project_ms, export_ms, base_mb]}
# with the median of the rounds' times and the highest peak.
#   python3 bench/end_to_end.py VESKEL SCENES ROUNDS BLENDER|- MODE... (MODE: 0 to 3)
# SCENES holds mode0 (Flat Z), mode1 (Pipe) and mode2 (Ball, also Fit's) .fg.obj/.bg.obj pairs.
import json
import os
import re
import statistics
import subprocess
import sys
import time

MODES = ["Flat Z", "Pipe", "Ball", "Fit+Magnet"]
VESKEL_ARGS = [
    ["--mode", "flat", "--axis", "z", "--direction", "+"],
    ["--mode", "pipe", "--axis", "z", "--direction", "+"],
    ["--mode", "ball", "--direction", "+"],
    ["--mode", "fit", "--direction", "+", "--magnet", "0.5"],
]
# Blender's comparable projection: along +Z for Flat Z, along the normals for the others.
BLENDER_METHOD = ["z", "normal", "normal", "normal"]


def scene_of(mode):
    return "mode%d" % min(mode, 2)


def counts(path):
    """Points and triangles of an OBJ file of v and f lines."""
    points = triangles = 0
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b"v "):
                points += 1
            elif line.startswith(b"f "):
                triangles += len(line.split()) - 3
    return points, triangles


def run_veskel(veskel, fg, bg, out, mode):
    start = time.perf_counter()
    child = subprocess.Popen([veskel, "--fg", fg, "--bg", bg, "-o", out, "-q"] + VESKEL_ARGS[mode])
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("veskel failed with %d on %s" % (child.returncode, fg))
    return seconds, usage.ru_maxrss / 1024.0


def blender_environment():
    """This environment without the PATH directories whose python3 is not the system's: Blender's
    own Python takes its home from the first python3 on the PATH, and the system's is the one
    with Blender's modules (numpy among them)."""
    system = os.path.realpath("/usr/bin/python3")
    kept = []
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        python = os.path.join(directory, "python3")
        if not os.path.exists(python) or os.path.realpath(python) == system:
            kept.append(directory)
    return dict(os.environ, PATH=os.pathsep.join(kept))


def run_blender(blender, fg, bg, out, mode):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_scenes.py")
    text = subprocess.run(
        [blender, "-b", "--factory-startup", "--python", script, "--", "job",
         BLENDER_METHOD[mode], fg, bg, out],
        capture_output=True, text=True, check=True, env=blender_environment()).stdout
    m = re.search(r"BLENDER_JOB import=([\d.]+) project=([\d.]+) export=([\d.]+) s "
                  r"peak_mb=([\d.]+) base_mb=([\d.]+)", text)
    if not m:
        sys.exit("Blender's job printed no result:\n" + text[-2000:])
    return [float(x) for x in m.groups()]


def main():
    veskel, scenes, rounds, blender = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    modes = [int(m) for m in sys.argv[5:]]
    results = []
    for mode in modes:
        fg = os.path.join(scenes, scene_of(mode) + ".fg.obj")
        bg = os.path.join(scenes, scene_of(mode) + ".bg.obj")
        out = os.path.join(scenes, "out.obj")
        P, _ = counts(fg)
        _, T = counts(bg)
        veskel_runs, blender_runs = [], []
        for _ in range(rounds):
            veskel_runs.append(run_veskel(veskel, fg, bg, out, mode))
            if blender != "-":
                blender_runs.append(run_blender(blender, fg, bg, out, mode))
        os.remove(out)
        results.append({
            "tool": "veskel", "mode": MODES[mode], "P": P, "T": T, "rounds": rounds,
            "ms": statistics.median(s for s, _ in veskel_runs) * 1e3,
            "peak_mb": max(p for _, p in veskel_runs)})
        if blender_runs:
            results.append({
                "tool": "blender", "mode": MODES[mode], "P": P, "T": T, "rounds": rounds,
                "ms": statistics.median(r[0] + r[1] + r[2] for r in blender_runs) * 1e3,
                "import_ms": statistics.median(r[0] for r in blender_runs) * 1e3,
                "project_ms": statistics.median(r[1] for r in blender_runs) * 1e3,
                "export_ms": statistics.median(r[2] for r in blender_runs) * 1e3,
                "peak_mb": max(r[3] for r in blender_runs),
                "base_mb": min(r[4] for r in blender_runs)})
    json.dump(results, sys.stdout)
    print()


main()
