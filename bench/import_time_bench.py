"""The data module's own import time beside NumPy's, in the same interpreter run.

Each run starts a fresh interpreter with `-X importtime` that imports tavrel.core.data (which
imports NumPy and the framework's modules on its way); the figures are the self time of
tavrel.core.data (loading the library, its start-up, module_exec) and the cumulative time of
numpy, the median of RUNS runs. Goal: the module's self time under 5% of NumPy's import.
"""
import os
import statistics
import subprocess
import sys

RUNS = 21


def import_times():
    """(self time of tavrel.core.data, cumulative time of numpy) in microseconds, of one run."""
    result = subprocess.run([sys.executable, "-X", "importtime", "-c", "import tavrel.core.data"],
                            capture_output=True, text=True, check=True, env=os.environ)
    self_us = numpy_us = None
    for line in result.stderr.splitlines():
        if not line.startswith("import time:") or "|" not in line:
            continue
        fields = [field.strip() for field in line[len("import time:"):].split("|")]
        if not fields[0].isdigit():
            continue  # the header line
        # Nesting is shown by leading blanks before the name; the name itself has none.
        name = fields[2].strip()
        if name == "tavrel.core.data":
            self_us = int(fields[0])
        elif name == "numpy":
            numpy_us = int(fields[1])
    if self_us is None or numpy_us is None:
        raise RuntimeError("-X importtime did not list tavrel.core.data and numpy:\n" + result.stderr)
    return self_us, numpy_us


def main():
    runs = [import_times() for _ in range(RUNS)]
    module = statistics.median(run[0] for run in runs)
    numpy = statistics.median(run[1] for run in runs)
    print(f"tavrel.core.data self: {module / 1e3:.2f} ms   numpy cumulative: {numpy / 1e3:.2f} ms   "
          f"(median of {RUNS} runs)")
    print(f"module / numpy = {module / numpy:.3f} (goal: under 0.05)")


if __name__ == "__main__":
    main()
