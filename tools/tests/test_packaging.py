"""The tools installed as users install them: with pip into a venv that sees
Debian's packages, and with `cmake --install`; both run the report."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT, example_building

import windfiles


def run_report(command, bim_path, event_path, output):
    return subprocess.run(command + ["--filenameBIM", str(bim_path), "--filenameEVENT",
                                     str(event_path), "--output", str(output), "--no-figures",
                                     "--check"], capture_output=True, text=True)


def test_pip_installs_the_console_script_for_its_interpreter(generate, tmp_path):
    # a copy, so that the build's leftovers stay out of the source tree
    source = tmp_path / "tools"
    shutil.copytree(ROOT / "tools", source, ignore=shutil.ignore_patterns(
        "tests", "batch_tests", "build", "*.egg-info", "__pycache__"))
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
                                 text=True)
        assert version.stdout == f"{name} {windfiles.__version__}\n", version.stderr
    bim_path, event_path = generate(example_building())
    result = run_report([str(script)], bim_path, event_path, tmp_path / "out")
    assert result.returncode == 0, result.stdout + result.stderr
    # the functions behind the report, from the installed package
    code = ("import sys, windreport; run = windreport.load_event(sys.argv[1], sys.argv[2]);"
            "a = windreport.analyse(run.events[0], run.building);"
            "print(windreport.__file__, a.sigma.size, windreport.check([a]).failures)")
    result = subprocess.run([str(python), "-c", code, str(bim_path), str(event_path)],
                            capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    where, floors, failures = result.stdout.split(" ", 2)
    assert where.startswith(str(venv)) and floors == "3" and failures == "[]\n"


def test_cmake_install_runs_the_report(generate, tmp_path):
    build = os.environ.get("WINDLOAD_BUILD")
    if not build:
        pytest.skip("WINDLOAD_BUILD is not set")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    script = prefix / "bin" / "wind_report"
    first = script.read_text().splitlines()[0]
    assert first.startswith("#!/") and pathlib.Path(first[2:]).exists()
    bim_path, event_path = generate(example_building())
    result = run_report([str(script)], bim_path, event_path, tmp_path / "out")
    assert result.returncode == 0, result.stdout + result.stderr
    assert (prefix / "lib" / "wind_report" / "windfiles" / "eventfile.py").exists()
