"""numpy.save and numpy.load of a regressor's training set, beside the C++ benchmark's figures.

The arrays of bench_regressor's training-data file: a 10^5 x 200 training set with three
targets and one coordinate row, and 10^3 test samples; saved one after the other into one file
with numpy.save and read back with numpy.load, against one write and one read (into a new
buffer, which NumPy advises to take huge pages) of the same bytes, in /dev/shm where it exists. bench_regressor prints
save_train_data / one write and load_train_data / one read on the same references.
"""
import os
import statistics
import time

import numpy as np

SAMPLES, TESTS, POINTS, TARGETS = 100_000, 1_000, 200, 3
REPEATS = 7


def median_seconds(action):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    folder = "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp"
    saved = os.path.join(folder, f"tavrel_regressor_numpy_{os.getpid()}.npy")
    raw = saved + ".raw"
    rng = np.random.default_rng(7)
    c = rng.random((1, POINTS))
    arrays = [rng.random((SAMPLES, POINTS)), rng.random((SAMPLES, TARGETS)), c,
              rng.random((TESTS, POINTS)), rng.random((TESTS, TARGETS)), c]
    blob = b"".join(array.tobytes() for array in arrays)

    def numpy_save():
        with open(saved, "wb") as stream:
            for array in arrays:
                np.save(stream, array)

    def numpy_load():
        with open(saved, "rb") as stream:
            return [np.load(stream) for _ in arrays]

    def one_write():
        with open(raw, "wb", buffering=0) as stream:
            stream.write(blob)

    def one_read():
        buffer = np.empty(len(blob), dtype=np.uint8)
        with open(raw, "rb", buffering=0) as stream:
            view, done = memoryview(buffer), 0
            while done < len(blob):
                done += stream.readinto(view[done:])
        return buffer

    try:
        numpy_save()
        one_write()
        assert all(np.array_equal(a, b) for a, b in zip(numpy_load(), arrays))
        save, write = median_seconds(numpy_save), median_seconds(one_write)
        load, read = median_seconds(numpy_load), median_seconds(one_read)
    finally:
        for path in (saved, raw):
            if os.path.exists(path):
                os.unlink(path)
    print(f"training set of {len(blob) / 1e6:.1f} MB in {folder}, medians of {REPEATS}:")
    print(f"  numpy.save {save * 1e3:.1f} ms, one write {write * 1e3:.1f} ms: numpy.save / one write = {save / write:.3f}")
    print(f"  numpy.load {load * 1e3:.1f} ms, one read {read * 1e3:.1f} ms: numpy.load / one read = {load / read:.3f}")


if __name__ == "__main__":
    main()
