"""pip's build step for windload: the Python files as pyproject.toml lists
them, and the extensions built by the project's own CMake, so that
`pip install --no-build-isolation .` and `cmake --install` give the same
package; the same CMake step builds Ventrix and Quillon, which pip installs
as the package's scripts, into the environment's bin/ beside wind_report
and wind_batch.

Nothing is fetched: CMake, the C++ compiler, pybind11 and jansson are the
system's (scripts/install-deps.sh installs them). pip's work, CMake's build
tree for it included, stays in build-pip/, apart from the project's own
build tree in build/. At most $JOBS compile jobs run at once (default: the
CPU count).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

# setuptools' own distutils (imported after setuptools, which provides it)
from distutils.command.build_scripts import build_scripts  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent
EXTENSIONS = ("_ventrix", "_quillon", "_reals", "_response")
# The programs, each in its folder of the CMake tree.
PROGRAMS = {"Ventrix": "event_generator", "Quillon": "edp_generator"}


def parallel_jobs() -> int:
    jobs = os.cpu_count() or 1
    limit = os.environ.get("JOBS", "")
    if limit:
        if not limit.isdigit() or int(limit) < 1:
            sys.exit(f"JOBS must be a positive whole number, not '{limit}'")
        jobs = min(jobs, int(limit))
    return jobs


def cmake_tree(build_temp: str) -> pathlib.Path:
    return pathlib.Path(build_temp).resolve() / "cmake"


class CMakeBuild(build_ext):
    """Builds the extensions' and the programs' CMake targets and copies the
    extensions where setuptools puts them, under the names the interpreter
    looks for."""

    def run(self) -> None:
        tree = cmake_tree(self.build_temp)
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DWINDLOAD_PYTHON=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(tree), "-j", str(parallel_jobs()),
                        "--target", *EXTENSIONS, *PROGRAMS], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        for extension in self.extensions:
            built = tree / "python" / "windload" / (extension.name.split(".")[-1] + suffix)
            target = pathlib.Path(self.get_ext_fullpath(extension.name))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built, target)


class ProgramScripts(build_scripts):
    """The package's scripts are the programs that CMakeBuild built: copied
    as they are (no interpreter line to adjust), they go wherever pip puts
    scripts, which is where it writes the console scripts too."""

    def get_source_files(self) -> list:
        return []  # built, not copied from the source tree

    def run(self) -> None:
        self.run_command("build_ext")
        tree = cmake_tree(self.get_finalized_command("build_ext").build_temp)
        self.mkpath(self.build_dir)
        for name, folder in PROGRAMS.items():
            self.copy_file(str(tree / folder / name), os.path.join(self.build_dir, name))


setup(ext_modules=[Extension(f"windload.{name}", sources=[]) for name in EXTENSIONS],
      scripts=list(PROGRAMS),
      cmdclass={"build_ext": CMakeBuild, "build_scripts": ProgramScripts},
      options={"build": {"build_base": "build-pip"}})
