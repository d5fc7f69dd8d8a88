"""set_mask from Python against NumPy doing the same work on the same arrays.

10^6 points with one coordinate each, errors derived from the intensities, a mask that keeps
every other point. NumPy's side selects the kept coordinates and intensities and the signed
square roots of the kept intensities: c[m], i[m], np.copysign(np.sqrt(np.abs(i)), i)[m].
Prints the ratio of the best times (goal: not above 1).
"""
import timeit

import numpy as np

from tavrel.core.data import data

POINTS = 1_000_000
REPEATS = 15


def best_seconds(action, number=5):
    return min(timeit.repeat(action, number=number, repeat=REPEATS)) / number


def main():
    index = np.arange(POINTS)
    c = 0.001 * index
    i = np.where(index % 7 == 0, -1.0, 1.0) * (10.0 + index % 1000)
    m = index % 2 == 0

    dataset = data(c, i, name="bench")

    def with_numpy():
        return c[m], i[m], np.copysign(np.sqrt(np.abs(i)), i)[m]

    def with_set_mask():
        dataset.set_mask(m)

    with_set_mask()
    expected = with_numpy()
    assert len(dataset) == POINTS // 2
    assert np.array_equal(np.asarray(dataset.coordinates).ravel(), expected[0])
    assert np.array_equal(np.asarray(dataset.intensities), expected[1])
    assert np.array_equal(np.asarray(dataset.errors), expected[2])

    numpy_time = best_seconds(with_numpy)
    set_mask_time = best_seconds(with_set_mask)
    print(f"numpy c[m], i[m], signed roots[m]: {numpy_time * 1e3:.3f} ms")
    print(f"data_obj.set_mask(m):              {set_mask_time * 1e3:.3f} ms")
    print(f"set_mask / numpy = {set_mask_time / numpy_time:.3f} (goal: not above 1)")


if __name__ == "__main__":
    main()
