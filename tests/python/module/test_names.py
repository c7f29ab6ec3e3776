"""What dir(), tab completion and `import *` see of the package's modules:
their public names, each resolving to the package's own object whatever was
loaded before, and none of the names they import for themselves."""

from __future__ import annotations

import ast
import json
import os
import subprocess
import sys
from typing import Dict, List

import pytest

from support import ROOT, needs_bindings

import windload.seeds

SUBPACKAGES = ["batch", "files", "report", "response", "seeds", "streams"]
# Names the modules import for their own use.
BORROWED = {"Any", "List", "annotations", "importlib", "pkgutil"}

# In a fresh interpreter: dir(), and each name resolved twice, once first
# thing after a fresh import of the package and once after all the others
# (a lazy name that a submodule's import rebinds, or one that another name's
# loading shadows, resolves differently), each value described by its kind,
# its module and its name.
PROBE = """
import importlib, inspect, json, sys
package = sys.argv[1].split(".")[0]

def fresh():
    for loaded in [m for m in sys.modules if m == package or m.startswith(package + ".")]:
        del sys.modules[loaded]
    return importlib.import_module(sys.argv[1])

def describe(value):
    if inspect.ismodule(value):
        return ["module", value.__name__, None]
    return [type(value).__name__, getattr(value, "__module__", None),
            getattr(value, "__qualname__", None)]

names = dir(fresh())
alone = [describe(getattr(fresh(), name)) for name in names]
module = fresh()
for name in names:
    getattr(module, name)
after_all = [describe(getattr(module, name)) for name in names]
print(json.dumps({"names": names, "alone": alone, "after_all": after_all,
                  "all": list(getattr(module, "__all__", []))}))
"""


def probe(module: str, package_parent: str) -> Dict[str, List]:
    env = dict(os.environ, PYTHONPATH=package_parent)
    done = subprocess.run([sys.executable, "-c", PROBE, module], capture_output=True, text=True,
                          env=env, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


BUILT = os.environ["PYTHONPATH"].split(os.pathsep)[0]
SOURCES = str(ROOT / "python")


@pytest.mark.parametrize("module, package_parent, shown", [
    # with the bindings: theirs, the subpackages, the version
    pytest.param("windload", BUILT, lambda all_: {*all_, *SUBPACKAGES, "__version__"},
                 marks=needs_bindings),
    # the sources alone: the bindings' names would raise ImportError
    ("windload", SOURCES, lambda all_: {*SUBPACKAGES, "__version__"}),
    ("windload.report", SOURCES, lambda all_: {*all_, "__version__"}),
])
def test_dir_shows_the_public_names_each_the_packages_own(module, package_parent, shown):
    found = probe(module, package_parent)
    names = found["names"]
    assert names == sorted(shown(found["all"])) and not BORROWED & set(names)
    unstable = [(name, a, b) for name, a, b in zip(names, found["alone"], found["after_all"])
                if a != b]
    assert unstable == []
    # plain values (ints, strs) name no module
    foreign = [(name, where) for name, (_, where, _) in zip(names, found["alone"])
               if where is not None and not where.startswith("windload")]
    assert foreign == []


def test_help_works_without_the_bindings():
    done = subprocess.run([sys.executable, "-c", "import windload; help(windload)"],
                          capture_output=True, text=True, cwd=ROOT,
                          env=dict(os.environ, PYTHONPATH=SOURCES, PAGER="cat"))
    assert done.returncode == 0 and "Help on package windload" in done.stdout, done.stderr


def test_seeds_all_lists_every_public_name_defined_there():
    tree = ast.parse(open(windload.seeds.__file__).read())
    defined = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            defined.add(node.name)
        elif isinstance(node, ast.Assign):
            defined.update(t.id for t in node.targets if isinstance(t, ast.Name))
    public = {name for name in defined if not name.startswith("_")}
    assert sorted(windload.seeds.__all__) == sorted(public)
    assert len(set(windload.seeds.__all__)) == len(windload.seeds.__all__)
