"""wind_batch: `python3 -m windload.batch`, or this file run as a script."""
import os
import sys

if not __package__:  # run as a file: the folder that holds the package goes on the path
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))

from windload.batch.cli import main  # noqa: E402

sys.exit(main())
