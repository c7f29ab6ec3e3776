"""Every session that README.md and docs/*.md show runs as written.

The rules the markdown keeps:

- A session is a fenced block whose info string is `sh` or `python`. Blocks
  with any other (`json`, `text`, none) show a file or an output and are
  never run.
- A session that cannot run as written (a synopsis with placeholders, a
  command that builds, installs or runs the whole test suite, a Slurm
  cluster of the reader's) has the line `<!-- not run: WHY -->` right before
  its opening fence; it does not show on the rendered page.
- A `sh` block is one command per line (a line ending in `\\` goes on); each
  must exit 0, or N where the line ends with the comment `# exits N`.
- A `sh` block whose commands start with `$ ` shows their output: the lines
  between the commands must come out in that order (standard error and
  output together, other lines may come between), a figure with a decimal
  point standing for any such figure (rates, times).
- A file's sessions run in order in one scratch folder, the `python` blocks
  in one namespace, as a reader goes through the page in one interpreter.

The scratch folder is the root of a checkout as the docs assume it: a copy
of examples/, python/ and scripts/ linked, build/ the build tree. The
commands are found as an installation has them: build/bin and the
programs' folders on PATH; `python3` is the interpreter of the tests (the
one with numpy and matplotlib).
"""
from __future__ import annotations

import os
import shutil
from pathlib import Path

import pytest

from markdown_sessions import python3_folder, run_shell, sessions
from support import ROOT, needs_bindings

DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


def checkout(folder: Path, build: Path) -> Path:
    folder.mkdir()
    shutil.copytree(ROOT / "examples", folder / "examples")
    for name in ("python", "scripts"):
        (folder / name).symlink_to(ROOT / name)
    (folder / "build").symlink_to(build)
    return folder


def environment(tmp_path: Path, build: Path) -> dict:
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    folders = [python3_folder(tmp_path / "interpreter"), build / "bin",
               build / "event_generator", build / "edp_generator"]
    env["PATH"] = os.pathsep.join([*map(str, folders), env.get("PATH", "")])
    env.update(HOME=str(tmp_path / "home"), PYTHONDONTWRITEBYTECODE="1")
    return env


@needs_bindings
@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda path: path.name)
def test_the_sessions_run_as_written(document, tmp_path, monkeypatch):
    build = os.environ.get("WINDLOAD_BUILD_DIR")
    if not build:
        pytest.skip("no build tree (build in build/, or run through ctest)")
    build = Path(build).resolve()
    folder = checkout(tmp_path / "checkout", build)
    env = environment(tmp_path, build)
    monkeypatch.chdir(folder)
    namespace = {"__name__": "__main__"}
    for block in sessions(document):
        if block.not_run:
            continue
        if block.language == "sh":
            done = run_shell(block, folder, env)
            assert done.returncode == 0, f"{block.where}:\n{done.stdout}"
        else:
            # compiled at its own lines, so that a traceback names the markdown's
            exec(compile("\n" * (block.line - 1) + block.text, str(document), "exec"), namespace)


# Guards against a runner that lets a failing session pass (the test above
# would then pass whatever the docs say) or runs what is marked.
SAMPLE = """Text.

```sh
true
false    # exits 1
```

```sh
false
```

```sh
sh -c 'exit 2'    # exits 1
```

<!-- not run: a synopsis -->
```sh
false
```

```sh
$ echo 'rate 12.5 per s'; echo 'other'; echo 'done'
rate 3.25 per s
done
```

```sh
$ echo 'done'; echo 'rate 3 per s'
rate 3 per s
done
```

```json
{"not": "a session"}
```
"""


def test_the_runner_finds_each_failure_and_skips_what_is_marked(tmp_path):
    document = tmp_path / "sample.md"
    document.write_text(SAMPLE)
    found = sessions(document)
    assert [(b.line, b.not_run) for b in found] == \
        [(4, None), (9, None), (13, None), (18, "a synopsis"), (22, None), (28, None)]
    outcomes = [None if b.not_run else run_shell(b, tmp_path, dict(os.environ)).returncode
                for b in found]
    # passes, fails, exits 2 where 1 is said, not run, the shown lines in
    # order among others, the shown lines out of order
    assert outcomes == [0, 1, 1, None, 0, 1]
