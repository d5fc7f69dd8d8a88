"""A session of 10^4 in-memory data sets of 100 points, saved and loaded through the session module,
against pickle (protocol 5) of the same content: each data set's name, notes, coordinates,
intensities and mask, and its number of coordinates per point, under its key.

The session file goes to /dev/shm, so saving and loading touch memory only, as pickle's bytes do.
Goal: the save at least 2x faster than pickle.dumps. The load is reported beside pickle.loads,
also per data set.
"""
import os
import pickle
import tempfile
import time

import numpy as np

from tavrel.core.data import data
from tavrel.core.session import load, project

DATA_SETS = 10_000
POINTS = 100
REPEATS = 7


def best_seconds(*actions):
    """The best time of each action over REPEATS rounds; each round runs every action once, so
    that a busy spell of the machine falls on all of them alike."""
    best = [float("inf")] * len(actions)
    for _ in range(REPEATS):
        for i, action in enumerate(actions):
            start = time.perf_counter()
            action()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def main():
    q = np.linspace(0.001, 0.3, POINTS)
    session = project("bench", "10^4 data sets")
    content = {}
    for i in range(DATA_SETS):
        key, name = f"data {i}", f"set {i}"
        curve = data(q, np.full(POINTS, float(i + 1)), name=name)
        session.store(key, curve)
        content[key] = (name, "", np.asarray(curve.ini_coordinates), np.asarray(curve.ini_intensities),
                        np.asarray(curve.mask), curve.num_of_variables)

    folder = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=folder) as directory:
        path = os.path.join(directory, "bench.session")
        pickled = pickle.dumps(content, protocol=5)
        save_time, dumps_time = best_seconds(lambda: session.save(path),
                                             lambda: pickle.dumps(content, protocol=5))
        size_mb = os.path.getsize(path) / 1e6
        load_time, loads_time = best_seconds(lambda: load(path), lambda: pickle.loads(pickled))
        assert len(load(path).keys()) == DATA_SETS

    print(f"{DATA_SETS} data sets of {POINTS} points; session file {size_mb:.1f} MB, pickle "
          f"{len(pickled) / 1e6:.1f} MB (best of {REPEATS})")
    print(f"session save:  {save_time:7.3f} s   pickle.dumps: {dumps_time:7.3f} s   "
          f"dumps / save = {dumps_time / save_time:.2f} (goal: at least 2)")
    print(f"session load:  {load_time:7.3f} s   pickle.loads: {loads_time:7.3f} s   "
          f"load / loads = {load_time / loads_time:.2f}; {load_time / DATA_SETS * 1e6:.0f} us per data set")


# scripts/run-bench.sh passes the build directory; the modules come from PYTHONPATH instead.
if __name__ == "__main__":
    main()
