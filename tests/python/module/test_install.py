"""cmake --install gives an importable package in a fresh prefix."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest


def test_installed_package_imports_in_a_fresh_interpreter(tmp_path):
    build = os.environ.get("WINDLOAD_BUILD_DIR")
    if not build:
        pytest.skip("WINDLOAD_BUILD_DIR is not set (run through ctest)")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", build, "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["WINDLOAD_PYTHON_INSTALL_DIR"]
    # Only the prefix: neither the build tree nor the sources on the path.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    check = ("import windload, json; r = windload.simulate(2, 8, 5, wind_speed=90, "
             "drag_coefficient=1.3); print(windload.__file__); "
             "print(r.forces.shape, len(windload.event({'Events': []})['Events']))")
    done = subprocess.run([sys.executable, "-c", check], cwd=tmp_path, env=env,
                          capture_output=True, text=True, check=True)
    where, shapes = done.stdout.splitlines()
    assert Path(where).is_relative_to(site)
    assert shapes == "(6000, 2) 0"
    assert (site / "windload" / "py.typed").exists()
