"""What the Python tests share: where the project and the package are, and
the commands a user runs.

The package is the one on PYTHONPATH (ctest sets it); without one, the build
tree's (build/python, bindings and all) or else the sources' (python/).
"""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"

if not os.environ.get("PYTHONPATH"):
    built = ROOT / "build" / "python"
    package_parent = built if (built / "windload").is_dir() else ROOT / "python"
    sys.path.insert(0, str(package_parent))
    os.environ["PYTHONPATH"] = str(package_parent)

import windload  # noqa: E402

PACKAGE = pathlib.Path(windload.__file__).resolve().parent
# wind_report and wind_batch as this interpreter runs them from the package.
WIND_REPORT = [sys.executable, str(PACKAGE / "report" / "__main__.py")]
WIND_BATCH = [sys.executable, str(PACKAGE / "batch" / "__main__.py")]
