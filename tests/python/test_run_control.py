"""The run as Python sees it: progress, stops by the callback and by Ctrl-C, the GIL released
while the plug-in runs, and fits from several threads."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import veskel
from conftest import grid

# A sheet under a bumpy roof: every point moves, in a run long enough to act on while it runs.
SHEET = grid(700, 0.0)
ROOF = grid(300, 1.0, -1.5, 1.5, 0.2)


def test_progress_hears_each_stage_from_start_to_end():
    heard = []
    r = veskel.fit(*SHEET, [ROOF], progress=lambda *report: heard.append(report))
    assert r.moved.all()
    polygons = len(ROOF[1])
    points = len(SHEET[0])
    assert heard[0] == ("background polygons", 0, polygons)
    assert ("background polygons", polygons, polygons) in heard
    assert heard[-1] == ("points", points, points)
    stages = [stage for stage, _, _ in heard]
    assert stages == sorted(stages, key=["background polygons", "points"].index)
    for stage, done, total in heard:
        assert 0 <= done <= total


@pytest.mark.parametrize("answer", [None, True, 0, "", np.False_])
def test_any_answer_but_false_goes_on(answer):
    r = veskel.fit(*SHEET, [ROOF], progress=lambda *report: answer)
    assert r.moved.all()


def test_false_from_the_callback_stops_the_run_and_nothing_moves():
    points = SHEET[0].copy()
    heard = []

    def progress(stage, done, total):
        heard.append((stage, done, total))
        return stage != "points"

    with pytest.raises(veskel.Stopped):
        veskel.fit(points, SHEET[1], [ROOF], progress=progress)
    # Not asked again once it said stop, and the points were left as they were.
    assert heard[-1] == ("points", 0, len(points))
    assert np.array_equal(points, SHEET[0])
    # The next fit starts afresh.
    assert veskel.fit(*SHEET, [ROOF]).moved.all()


def test_an_exception_from_the_callback_stops_the_run_and_is_raised():
    def progress(stage, done, total):
        if stage == "points":
            raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        veskel.fit(*SHEET, [ROOF], progress=progress)


def test_ctrl_c_during_the_run_stops_it_and_raises_keyboard_interrupt():
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    # A million points, so that the point scan lasts long after the signal is sent at its
    # start, however busy the machine.
    sheet = grid(1000, 0.0)
    started = threading.Event()
    heard = []

    def progress(stage, done, total):
        heard.append((stage, done, total))
        if stage == "points":
            started.set()

    def interrupt():
        started.wait()
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            veskel.fit(*sheet, [ROOF], progress=progress)
    finally:
        started.set()
        sender.join()
    # Stopped before the point scan ended.
    points = len(sheet[0])
    assert ("points", 0, points) in heard
    assert ("points", points, points) not in heard


def test_another_thread_runs_while_the_plug_in_runs():
    stamps = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            stamps.append(time.monotonic())

    other = threading.Thread(target=count)
    other.start()
    try:
        r = veskel.fit(*SHEET, [ROOF])
    finally:
        stop.set()
        other.join()
    begin = r._activation_started
    end = begin + r.activation_seconds
    during = [t for t in stamps if begin < t < end]
    assert r.activation_seconds > 0 and len(during) > 0


def test_fits_from_several_threads_each_get_their_own_result():
    scenes = [
        (SHEET, dict(thickness=0.1)),
        (SHEET, dict(mode="ball", direction="-", center=(0, 0, 3))),
        (grid(50, 0.0), dict(thickness=-0.2, force_move=0.5)),
    ]
    expected = [veskel.fit(*fg, [ROOF], **kw).points for fg, kw in scenes]
    got = [None] * len(scenes) * 2

    def run(k):
        fg, kw = scenes[k % len(scenes)]
        got[k] = veskel.fit(*fg, [ROOF], **kw).points

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(got))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, points in enumerate(got):
        assert np.array_equal(points, expected[k % len(scenes)]), k
