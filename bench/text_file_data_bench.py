"""text_file_data from Python against numpy.loadtxt on the same 10^6-row file.

The file has three blank-separated columns (q, intensity, error) under two comment lines.
Measured: numpy.loadtxt of the file; one read of a text-file data object (a rename, which reads
the file again); the whole factory call text_file_data(...), which reads the file three times
(on construction, then after setting the name and after setting the notes). Prints each as a
ratio against numpy.loadtxt measured in the same run.
"""
import tempfile
import time
from pathlib import Path

import numpy as np

from tavrel.core.data import text_file_data

ROWS = 1_000_000
REPEATS = 5


def write_file(path):
    random = np.random.default_rng(42)
    q = random.uniform(0.001, 0.5, ROWS)
    intensity = 10.0 ** random.uniform(-6.0, 3.0, ROWS)
    error = intensity * random.uniform(0.01, 0.1, ROWS)
    np.savetxt(path, np.column_stack((q, intensity, error)), fmt="%.10g",
               header="generated reflectivity-like curve\nq  intensity  error")
    return np.column_stack((q, intensity, error))


def best_seconds(action):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = str(Path(folder) / "curve.dat")
        write_file(path)
        size_mb = Path(path).stat().st_size / 1e6

        table = np.loadtxt(path)
        curve = text_file_data(path, errors_column=2, raise_exceptions=True)
        assert len(curve) == ROWS and curve.last_error == ""
        assert np.array_equal(np.asarray(curve.intensities), table[:, 1])
        assert np.array_equal(np.asarray(curve.errors), table[:, 2])

        names = iter(range(10 * REPEATS))
        numpy_time = best_seconds(lambda: np.loadtxt(path))
        read_time = best_seconds(lambda: setattr(curve, "name", f"read {next(names)}"))
        factory_time = best_seconds(lambda: text_file_data(path, errors_column=2, raise_exceptions=True))

    print(f"file: {ROWS} rows x 3 columns, {size_mb:.1f} MB (best of {REPEATS})")
    print(f"numpy.loadtxt:                      {numpy_time * 1e3:9.1f} ms")
    print(f"one read (rename of a data object): {read_time * 1e3:9.1f} ms   "
          f"numpy / read = {numpy_time / read_time:.2f}")
    print(f"text_file_data(...), three reads:   {factory_time * 1e3:9.1f} ms   "
          f"numpy / factory = {numpy_time / factory_time:.2f}")


# scripts/run-bench.sh passes the build directory; the modules come from PYTHONPATH instead.
if __name__ == "__main__":
    main()
