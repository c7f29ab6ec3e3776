#!/usr/bin/python3
"""wind_batch: Ventrix and Quillon over an inventory of buildings, locally or on Slurm."""
import os
import pathlib
import sys


def find_package():
    # Installed, the packages live in ../lib/wind_report beside bin/.
    here = pathlib.Path(os.path.realpath(__file__)).parent
    installed = here.parent / "lib" / "wind_report"
    sys.path.insert(0, str(installed if (installed / "windbatch").is_dir() else here))


find_package()

from windbatch.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
