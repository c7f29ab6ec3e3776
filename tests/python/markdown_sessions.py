"""The sessions that the README and docs/*.md show, read from the markdown,
and run as a reader runs them; tests/python/docs/test_docs.py states the rules.
"""
from __future__ import annotations

import re
import shlex
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

SESSION_LANGUAGES = ("sh", "python")
NOT_RUN = re.compile(r"^<!-- not run: (.+) -->$")
EXITS = re.compile(r"\s#\s*exits (\d+)\b.*$")
DECIMAL = re.compile(r"\d+\.\d+")


@dataclass
class Block:
    path: Path
    line: int             # of the block's first line in the file, from 1
    language: str
    text: str
    not_run: Optional[str]

    @property
    def where(self) -> str:
        return f"{self.path.name}:{self.line}"


def sessions(path: Path) -> List[Block]:
    """The `sh` and `python` blocks of a markdown file, in order."""
    lines = path.read_text().splitlines()
    blocks: List[Block] = []
    k = 0
    while k < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[k])
        if not fence:
            k += 1
            continue
        end = next(j for j in range(k + 1, len(lines)) if lines[j].startswith("```"))
        marker = NOT_RUN.match(lines[k - 1]) if k else None
        if fence.group(1) in SESSION_LANGUAGES:
            blocks.append(Block(path, k + 2, fence.group(1), "\n".join(lines[k + 1:end]) + "\n",
                                marker.group(1) if marker else None))
        k = end + 1
    return blocks


def commands(block: Block) -> List[tuple]:
    """(line, command) of each command of a `sh` block without shown output."""
    found, pending, start = [], "", 0
    for offset, line in enumerate(block.text.splitlines()):
        if not pending:
            start = block.line + offset
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command and not command.startswith("#"):
            found.append((start, command))
    return found


def shell_script(block: Block) -> str:
    """The bash script that runs a `sh` block without shown output and stops
    at the first command whose status is not the expected one."""
    script = []
    for line, command in commands(block):
        expected = EXITS.search(command)
        status = int(expected.group(1)) if expected else 0
        script.append(command)
        script.append(f"status=$?; [ $status -eq {status} ] || {{ echo "
                      f"{shlex.quote(f'{block.path.name}:{line}: ')}\"status $status, not "
                      f"{status}\" >&2; exit 1; }}")
    return "\n".join(script) + "\n"


def prompt_session(block: Block) -> tuple:
    """(script, shown output) of a block whose commands start with `$ `."""
    script, shown = [], []
    for line in block.text.splitlines():
        if line.startswith("$ "):
            script.append(line[2:])
        else:
            shown.append(line)
    return "\n".join(script) + "\n", shown


def is_prompt_session(block: Block) -> bool:
    return block.text.startswith("$ ")


def output_matches(shown: List[str], output: str) -> bool:
    """Whether the output holds the lines shown, in order (a slow run may
    add a progress line)."""
    lines = iter(output.splitlines())
    for expected in shown:
        pattern = re.compile(r"\d+\.\d+".join(map(re.escape, DECIMAL.split(expected))))
        if not any(pattern.fullmatch(line) for line in lines):
            return False
    return True


def run_shell(block: Block, cwd: Path, env: Dict[str, str],
              timeout: float = 600) -> subprocess.CompletedProcess:
    """A `sh` block run with bash in `cwd`: its commands' statuses checked,
    or, for a block with prompts, its output compared with the one shown."""
    prompted = is_prompt_session(block)
    script, shown = prompt_session(block) if prompted else (shell_script(block), [])
    done = subprocess.run(["bash", "-o", "pipefail", "-c", script], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)
    if prompted and done.returncode == 0 and not output_matches(shown, done.stdout):
        done.returncode = 1
        done.stdout += f"\n{block.where}: the output differs from the one shown:\n" + \
            "\n".join(shown)
    return done


def python3_folder(folder: Path) -> Path:
    """folder, made to hold `python3` as this interpreter, to go first on
    PATH: the docs' python3 is the one with numpy and matplotlib."""
    folder.mkdir()
    (folder / "python3").symlink_to(sys.executable)
    return folder
