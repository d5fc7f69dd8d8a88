"""A stand-in estimator for the Python-backed regressor: linear least squares with an intercept.

The regressor calls fit(x, y), predict(x), score(x, y), dumps() and loads(b) on it. Its arrays
arrive as read-only NumPy arrays over the regressor's own buffers, which are never written
here; a one-dimensional array is one row (the array module shows a one-row array that way).
As the object bound to the regressor it is also the regressor's observer: every change that
reaches the regressor calls on_state_changed or on_value_changed, which do nothing here.

dumps() gives the fitted coefficients in a fixed little-endian layout: the number of inputs n
and of targets p (u64 each), then the (n + 1) x p coefficients as float64, row by row, the
intercepts first. An estimator that was never fitted gives no bytes. loads(b) reads that layout
back and refuses anything else; the bytes come from session files, so they are only ever read
as numbers, never unpickled or evaluated.
"""

import struct

import numpy

__all__ = ["LinearEstimator"]

_HEADER = struct.Struct("<QQ")


def _rows(values):
    """The values as a two-dimensional float64 array (a one-dimensional one is one row)."""
    array = numpy.asarray(values, dtype=numpy.float64)
    if array.ndim == 1:
        return array.reshape(1, -1)
    if array.ndim != 2:
        raise ValueError(f"expected one or two dimensions, got {array.ndim}")
    return array


class LinearEstimator:
    """y = intercept + x @ weights, fitted by numpy.linalg.lstsq over all rows."""

    def __init__(self):
        # (n + 1) x p: row 0 holds the intercepts, rows 1..n the weights of the n inputs.
        self.coefficients = None

    def on_state_changed(self):
        pass

    def on_value_changed(self):
        pass

    def fit(self, x, y):
        inputs, targets = _rows(x), _rows(y)
        if inputs.shape[0] != targets.shape[0]:
            raise ValueError(f"fit: {inputs.shape[0]} input rows for {targets.shape[0]} target rows")
        if inputs.shape[0] == 0 or targets.shape[1] == 0:
            raise ValueError("fit: nothing to fit")
        design = numpy.hstack([numpy.ones((inputs.shape[0], 1)), inputs])
        self.coefficients = numpy.linalg.lstsq(design, targets, rcond=None)[0]

    def predict(self, x):
        """One row of predictions for a one-dimensional x, one row per row of x otherwise."""
        if self.coefficients is None:
            raise RuntimeError("the estimator has not been fitted")
        array = numpy.asarray(x, dtype=numpy.float64)
        inputs = _rows(array)
        if inputs.shape[1] != self.coefficients.shape[0] - 1:
            raise ValueError(f"predict: {inputs.shape[1]} inputs given, {self.coefficients.shape[0] - 1} expected")
        prediction = inputs @ self.coefficients[1:] + self.coefficients[0]
        return prediction[0] if array.ndim == 1 else prediction

    def score(self, x, y):
        """The coefficient of determination over all targets together: 1 - SS_res / SS_tot,
        each sum taken over every element, SS_tot about each target's mean."""
        targets = _rows(y)
        prediction = _rows(self.predict(_rows(x)))
        if prediction.shape != targets.shape:
            raise ValueError(f"score: predictions of shape {prediction.shape} for targets of shape {targets.shape}")
        residual = float(((targets - prediction) ** 2).sum())
        total = float(((targets - targets.mean(axis=0)) ** 2).sum())
        if total == 0.0:
            return 1.0 if residual == 0.0 else 0.0
        return 1.0 - residual / total

    def dumps(self):
        if self.coefficients is None:
            return b""
        rows, targets = self.coefficients.shape
        return _HEADER.pack(rows - 1, targets) + self.coefficients.astype("<f8").tobytes()

    def loads(self, data):
        data = bytes(data)
        if not data:
            self.coefficients = None
            return
        if len(data) < _HEADER.size:
            raise ValueError(f"estimator bytes: {len(data)} bytes, too short for the {_HEADER.size}-byte header")
        inputs, targets = _HEADER.unpack_from(data)
        # Python integers: no product of stored counts can overflow, and nothing is allocated
        # before the length is known to match.
        expected = _HEADER.size + 8 * (inputs + 1) * targets
        if targets == 0 or len(data) != expected:
            raise ValueError(
                f"estimator bytes: {len(data)} bytes for {inputs} inputs and {targets} targets, "
                f"{expected} expected"
            )
        values = numpy.frombuffer(data, dtype="<f8", offset=_HEADER.size)
        self.coefficients = values.astype(numpy.float64).reshape(inputs + 1, targets)
