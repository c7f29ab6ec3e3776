#!/usr/bin/env python3
"""wind_batch from a source tree or a `cmake --install` prefix (see windbatch.cli)."""
import os
import pathlib
import sys

# Installed by cmake, the packages live in ../lib/wind_report beside bin/.
here = pathlib.Path(os.path.realpath(__file__)).parent
installed = here.parent / "lib" / "wind_report"
sys.path.insert(0, str(installed if (installed / "windbatch").is_dir() else here))

from windbatch.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
