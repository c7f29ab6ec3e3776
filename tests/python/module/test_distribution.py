"""The package as users install it: pip building the extensions and the
programs through the project's CMake into a fresh venv, `cmake --install`,
and the sources alone without the compiled module."""

from __future__ import annotations

import csv
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

from markdown_sessions import python3_folder, run_shell, sessions
from programs import program
from support import EXAMPLES, ROOT, WIND_BATCH

import windload
from windload.files import eventtext

# The installed package alone: neither the build tree nor the sources on the path.
INSTALLED = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
COMMANDS = ["Quillon", "Ventrix", "wind_batch", "wind_report"]
TOWN = ("id,stories,height,width,units,windSpeed,dragCoefficient,sam\n"
        "small,3,30,20,ft,90,1.3,SAM.json\n"
        "mid,8,32,24,m,105,1.3,\n")


def copy_of_the_tree(destination: Path) -> Path:
    """The checkout without its build trees, pip's leftovers or caches."""
    def ignored(folder: str, names: List[str]) -> List[str]:
        top = Path(folder).resolve() == ROOT
        return [name for name in names
                if name in (".git", "__pycache__") or name.endswith(".egg-info")
                or (top and (name == "build" or name.startswith("build-") or name == "out"))]
    shutil.copytree(ROOT, destination, symlinks=True, ignore=ignored)
    return destination


@pytest.fixture(scope="module")
def venv(tmp_path_factory) -> Path:
    """A venv that sees Debian's packages, windload installed by pip from a
    copy of the tree: the README's commands as they stand, at home in the
    scratch folder, nothing fetched from a package index."""
    work = tmp_path_factory.mktemp("pip")
    source = copy_of_the_tree(work / "source")
    (install,) = [block for block in sessions(ROOT / "README.md") if "pip install" in block.text]
    path = os.pathsep.join([str(python3_folder(work / "interpreter")), INSTALLED.get("PATH", "")])
    done = run_shell(install, source, dict(INSTALLED, HOME=str(work), PATH=path, JOBS="2",
                                           PIP_NO_INDEX="1"))
    assert done.returncode == 0, done.stdout
    venv = work / "windtools"
    # pip's work stays out of the folder that holds the project's own build tree
    assert not (source / "build").exists() and (source / "build-pip").is_dir()
    return venv


def site_package(venv: Path) -> Path:
    found = list((venv / "lib").glob("python3*/site-packages/windload"))
    assert len(found) == 1, found
    return found[0]


def package_files(folder: Path) -> List[str]:
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                  if p.is_file() and "__pycache__" not in p.parts)


def town(folder: Path) -> Path:
    folder.mkdir(parents=True)
    shutil.copy(EXAMPLES / "SAM.json", folder)
    (folder / "inventory.csv").write_text(TOWN)
    return folder / "inventory.csv"


def run_town(command: List[str], folder: Path, env: Dict[str, str]) -> subprocess.CompletedProcess:
    ventrix, quillon = program("VENTRIX"), program("QUILLON")
    if not ventrix or not quillon:
        pytest.skip("VENTRIX and QUILLON are not set")
    return subprocess.run([*command, "run", str(town(folder / "in")), "--out",
                           str(folder / "out"), "-j", "2", "--ventrix", ventrix,
                           "--quillon", quillon], capture_output=True, text=True, env=env)


def results(out: Path) -> List[Dict[str, str]]:
    with open(out / "results.csv", newline="") as stream:
        return [{k: v for k, v in row.items() if k != "seconds"} for row in csv.DictReader(stream)]


def test_pip_installs_the_package_with_its_extensions(venv, tmp_path):
    python = venv / "bin" / "python3"  # the interpreter of bin/pip, which writes the scripts
    check = ("import windload; from windload.files import eventtext; "
             "r = windload.simulate(2, 8, 5, wind_speed=90, drag_coefficient=1.3); "
             "print(windload.__file__, r.forces.shape, eventtext.compiled_reals is not None)")
    done = subprocess.run([str(python), "-c", check], capture_output=True, text=True,
                          cwd=tmp_path, env=INSTALLED)
    assert done.returncode == 0, done.stderr
    where, shape = done.stdout.split(" ", 1)
    assert Path(where).is_relative_to(venv) and shape == "(6000, 2) True\n"
    for name in ("wind_report", "wind_batch"):
        script = venv / "bin" / name
        assert script.read_text().splitlines()[0] == f"#!{python}"
        version = subprocess.run([str(script), "--version"], capture_output=True, text=True,
                                 env=INSTALLED)
        assert version.stdout == f"{name} {windload.__version__}\n", version.stderr
    ran = run_town([str(venv / "bin" / "wind_batch")], tmp_path, INSTALLED)
    assert ran.returncode == 0, ran.stderr
    assert eventtext.WITHOUT_COMPILED_READER not in ran.stderr
    report = subprocess.run([str(venv / "bin" / "wind_report"), "--filenameBIM",
                             str(tmp_path / "out" / "buildings" / "small" / "BIM.json"),
                             "--filenameEVENT",
                             str(tmp_path / "out" / "buildings" / "small" / "EVENT.json"),
                             "--output", str(tmp_path / "report"), "--no-figures", "--check"],
                            capture_output=True, text=True, env=INSTALLED)
    assert report.returncode == 0, report.stdout + report.stderr


def test_pip_and_cmake_install_give_the_same_package(venv, tmp_path):
    build = os.environ.get("WINDLOAD_BUILD_DIR")
    if not build:
        pytest.skip("WINDLOAD_BUILD_DIR is not set")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", build, "--prefix", str(prefix)],
                   check=True, capture_output=True)
    installed = prefix / os.environ["WINDLOAD_PYTHON_INSTALL_DIR"] / "windload"
    assert package_files(installed) == package_files(site_package(venv))
    assert any(name.startswith("_ventrix.") for name in package_files(installed))
    assert sorted(p.name for p in (prefix / "bin").iterdir()) == COMMANDS
    assert all((venv / "bin" / name).is_file() for name in COMMANDS)


# Guards against a venv that lacks a program, holds one built otherwise than
# the build tree's, or whose wind_batch takes the programs from anywhere but
# beside itself.
def test_the_venv_holds_the_programs_and_wind_batch_runs_them_from_elsewhere(venv, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    shutil.copytree(EXAMPLES, elsewhere / "examples")
    env = dict(INSTALLED, PATH=os.pathsep.join([str(venv / "bin"), INSTALLED.get("PATH", "")]))

    def run(*command: str) -> subprocess.CompletedProcess:
        return subprocess.run(command, cwd=elsewhere, env=env, capture_output=True, text=True)

    ventrix = run("Ventrix", "--filenameBIM", "examples/BIM.json", "--filenameEVENT", "EVENT.json")
    assert ventrix.returncode == 0, ventrix.stderr
    quillon = run("Quillon", "--filenameBIM", "examples/BIM.json", "--filenameEVENT", "EVENT.json",
                  "--filenameSAM", "examples/SAM.json", "--filenameEDP", "EDP.json", "--getRV")
    assert quillon.returncode == 0 and (elsewhere / "EDP.json").is_file(), quillon.stderr
    built = program("VENTRIX")
    if built:
        subprocess.run([built, "--filenameBIM", "examples/BIM.json", "--filenameEVENT",
                        str(tmp_path / "EVENT.json")], cwd=elsewhere, check=True,
                       capture_output=True)
        assert (elsewhere / "EVENT.json").read_bytes() == (tmp_path / "EVENT.json").read_bytes()
    # the example inventory has one broken row: status 1, the rest done
    batch = run("wind_batch", "run", "examples/inventory.csv", "--out", "out/region")
    assert batch.returncode == 1 and "failed: garage-e:" in batch.stderr, batch.stderr
    ran = json.loads((elsewhere / "out" / "region" / "batch.json").read_text())
    assert {name: record["path"] for name, record in ran["programs"].items()} == \
        {name: str((venv / "bin" / name).resolve()) for name in ("Ventrix", "Quillon")}
    assert [row["status"] for row in results(elsewhere / "out" / "region")].count("ok") == 5


def test_the_tools_work_without_the_compiled_module_and_say_so_once(tmp_path):
    """Guards against the batch failing, or reading other loads, where the
    extensions are not built, and against the note going unsaid or repeated."""
    sources = [sys.executable, str(ROOT / "python" / "windload" / "batch" / "__main__.py")]
    without = run_town(sources, tmp_path / "without", INSTALLED)
    assert without.returncode == 0, without.stderr
    assert without.stderr.count(eventtext.WITHOUT_COMPILED_READER) == 1
    if eventtext.compiled_reals is None:
        pytest.skip("the compiled module is not built here")
    with_module = run_town(WIND_BATCH, tmp_path / "with", INSTALLED)
    assert with_module.returncode == 0, with_module.stderr
    assert eventtext.WITHOUT_COMPILED_READER not in with_module.stderr
    assert results(tmp_path / "without" / "out") == results(tmp_path / "with" / "out")
