"""What the Python tests share: where the project and the package are, and
the commands a user runs.

The package is the one on PYTHONPATH (ctest sets it); without one, the build
tree's (build/python, bindings and all) or else the sources' (python/).
Run by hand, without ctest's environment, the tests get the same from the
build tree in build/ when there is one.
"""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def _cached(cache: pathlib.Path, name: str) -> str:
    for line in cache.read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return ""


_build = ROOT / "build"
if not os.environ.get("WINDLOAD_BUILD_DIR") and (_build / "CMakeCache.txt").is_file():
    _cache = _build / "CMakeCache.txt"
    for _name, _value in (("WINDLOAD_BUILD_DIR", str(_build)),
                          ("VENTRIX", str(_build / "event_generator" / "Ventrix")),
                          ("QUILLON", str(_build / "edp_generator" / "Quillon")),
                          ("CMAKE_COMMAND", _cached(_cache, "CMAKE_COMMAND")),
                          ("WINDLOAD_PYTHON_INSTALL_DIR",
                           _cached(_cache, "WINDLOAD_PYTHON_INSTALL_DIR"))):
        os.environ.setdefault(_name, _value)

if not os.environ.get("PYTHONPATH"):
    built = ROOT / "build" / "python"
    package_parent = built if (built / "windload").is_dir() else ROOT / "python"
    sys.path.insert(0, str(package_parent))
    os.environ["PYTHONPATH"] = str(package_parent)

import pytest  # noqa: E402

import windload  # noqa: E402

try:
    import windload._core  # noqa: F401
    BINDINGS = True
except ImportError:
    BINDINGS = False
# For the tests that call the bindings: a clone without build/ still collects
# them, and they skip.
needs_bindings = pytest.mark.skipif(
    not BINDINGS, reason="windload's bindings are not built (build in build/, or run through ctest)")

PACKAGE = pathlib.Path(windload.__file__).resolve().parent
# wind_report and wind_batch as this interpreter runs them from the package.
WIND_REPORT = [sys.executable, str(PACKAGE / "report" / "__main__.py")]
WIND_BATCH = [sys.executable, str(PACKAGE / "batch" / "__main__.py")]


def correlation_z(x, y):
    """Correlation of two independent stationary series and its z-score.

    Given the Fourier magnitudes, independent realisations have independent
    uniform phase differences, so r = sum |X||Y| cos(dphase) / norm has
    mean 0 and variance sum |X|^2 |Y|^2 / (2 sum |X|^2 sum |Y|^2) (the
    record holds whole periods of every frequency: the bins are exactly
    orthogonal). The 5 Hz bin, whose phase is fixed, is left out.
    """
    import numpy

    fx = numpy.fft.rfft(x)[1:3000]
    fy = numpy.fft.rfft(y)[1:3000]
    px, py = numpy.abs(fx) ** 2, numpy.abs(fy) ** 2
    r = numpy.sum((fx * numpy.conj(fy)).real) / numpy.sqrt(px.sum() * py.sum())
    sd = numpy.sqrt(numpy.sum(px * py) / (2 * px.sum() * py.sum()))
    return r, r / sd
