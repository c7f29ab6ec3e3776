"""The report installed with `cmake --install` runs."""
import os
import pathlib
import subprocess

import pytest

from report_support import example_building


# The installed package alone: neither the build tree nor the sources on the path.
INSTALLED = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def run_report(command, bim_path, event_path, output):
    # No realisations: they load the installed extensions, which a sanitized
    # build's interpreter cannot load without the sanitizers preloaded.
    return subprocess.run(command + ["--filenameBIM", str(bim_path), "--filenameEVENT",
                                     str(event_path), "--output", str(output), "--no-figures",
                                     "--check", "--realisations", "0"],
                          capture_output=True, text=True, env=INSTALLED)


def test_cmake_install_runs_the_report(generate, tmp_path):
    build = os.environ.get("WINDLOAD_BUILD_DIR")
    if not build:
        pytest.skip("WINDLOAD_BUILD_DIR is not set")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    script = prefix / "bin" / "wind_report"
    first = script.read_text().splitlines()[0]
    assert first.startswith("#!/") and pathlib.Path(first[2:]).exists()
    bim_path, event_path = generate(example_building())
    result = run_report([str(script)], bim_path, event_path, tmp_path / "out")
    assert result.returncode == 0, result.stdout + result.stderr
    site = prefix / os.environ["WINDLOAD_PYTHON_INSTALL_DIR"]
    assert (site / "windload" / "files" / "eventfile.py").exists()
