"""pip's build step for windload: the Python files as pyproject.toml lists
them, and the extensions built by the project's own CMake, so that
`pip install --no-build-isolation .` and `cmake --install` give the same
package.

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

ROOT = pathlib.Path(__file__).resolve().parent
EXTENSIONS = ("_ventrix", "_quillon", "_reals", "_response")


def parallel_jobs() -> int:
    jobs = os.cpu_count() or 1
    limit = os.environ.get("JOBS", "")
    if limit:
        if not limit.isdigit() or int(limit) < 1:
            sys.exit(f"JOBS must be a positive whole number, not '{limit}'")
        jobs = min(jobs, int(limit))
    return jobs


class CMakeBuild(build_ext):
    """Builds the extensions' CMake targets and copies them where setuptools
    puts extensions, under the names the interpreter looks for."""

    def run(self) -> None:
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DWINDLOAD_PYTHON=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(tree), "-j", str(parallel_jobs()),
                        "--target", *EXTENSIONS], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        for extension in self.extensions:
            built = tree / "python" / "windload" / (extension.name.split(".")[-1] + suffix)
            target = pathlib.Path(self.get_ext_fullpath(extension.name))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built, target)


setup(ext_modules=[Extension(f"windload.{name}", sources=[]) for name in EXTENSIONS],
      cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": "build-pip"}})
