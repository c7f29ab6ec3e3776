"""The tools installed as users install them: with pip into a venv that sees
Debian's packages, and with `cmake --install`; both run the report."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from report_support import example_building
from support import ROOT

import windload.files


# The installed package alone: neither the build tree nor the sources on the path.
INSTALLED = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def run_report(command, bim_path, event_path, output):
    return subprocess.run(command + ["--filenameBIM", str(bim_path), "--filenameEVENT",
                                     str(event_path), "--output", str(output), "--no-figures",
                                     "--check"], capture_output=True, text=True, env=INSTALLED)


def test_pip_installs_the_console_script_for_its_interpreter(generate, tmp_path):
    # a copy, so that the build's leftovers stay out of the source tree
    source = tmp_path / "source"
    shutil.copytree(ROOT / "python" / "windload", source / "python" / "windload",
                    ignore=shutil.ignore_patterns("*.egg-info", "__pycache__"))
    shutil.copy(ROOT / "pyproject.toml", source)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, capture_output=True)
    python = venv / "bin" / "python"
    result = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                             "--no-index", "--quiet", str(source)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    script = venv / "bin" / "wind_report"
    assert script.read_text().splitlines()[0] == f"#!{python}"
    for name in ("wind_report", "wind_batch"):
        version = subprocess.run([str(venv / "bin" / name), "--version"], capture_output=True,
                                 text=True, env=INSTALLED)
        assert version.stdout == f"{name} {windload.__version__}\n", version.stderr
    bim_path, event_path = generate(example_building())
    result = run_report([str(script)], bim_path, event_path, tmp_path / "out")
    assert result.returncode == 0, result.stdout + result.stderr
    # the functions behind the report, from the installed package
    code = ("import sys, windload.report; run = windload.report.load_event(sys.argv[1], sys.argv[2]);"
            "a = windload.report.analyse(run.events[0], run.building);"
            "print(windload.report.__file__, a.sigma.size, windload.report.check([a]).failures)")
    result = subprocess.run([str(python), "-c", code, str(bim_path), str(event_path)],
                            capture_output=True, text=True, cwd=tmp_path, env=INSTALLED)
    assert result.returncode == 0, result.stderr
    where, floors, failures = result.stdout.split(" ", 2)
    assert where.startswith(str(venv)) and floors == "3" and failures == "[]\n"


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
