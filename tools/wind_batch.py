#!/usr/bin/env python3
"""wind_batch from a source tree or a `cmake --install` prefix (see windbatch.cli)."""
import os
import pathlib
import sys

# Installed by cmake, the packages live in ../lib/wind_report beside bin/, and
# the windload module (its exact reader of the force series) where the file
# windload.path there says; in a source tree, windload is in build/python.
# Without windload the tools read the series more slowly, with the same values.
here = pathlib.Path(os.path.realpath(__file__)).parent
installed = here.parent / "lib" / "wind_report"
if (installed / "windbatch").is_dir():
    sys.path.insert(0, str(installed))
    windload_path = installed / "windload.path"
    if windload_path.is_file():
        sys.path.append(str(here.parent / windload_path.read_text().strip()))
else:
    sys.path.insert(0, str(here))
    sys.path.append(str(here.parent / "build" / "python"))

from windbatch.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
