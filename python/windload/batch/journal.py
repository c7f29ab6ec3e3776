"""The journal: one JSON line per finished building, appended and flushed as
each finishes, so an interrupted batch keeps every result it completed.

Each run writes its own file DIR/journal/TAG.jsonl (TAG: local, or
shard-I-of-N); a line is written with one write call, and a last line cut
short by a crash is ignored when the journal is read.
"""
import os
import pathlib
from typing import Dict, Iterator

from .building import kept_files
from .files import sha256_file
from .record import BuildingResult


def journal_folder(out: pathlib.Path) -> pathlib.Path:
    return out / "journal"


class Journal:
    def __init__(self, out: pathlib.Path, tag: str):
        folder = journal_folder(out)
        folder.mkdir(parents=True, exist_ok=True)
        self.fd = os.open(folder / f"{tag}.jsonl", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)

    def append(self, record: BuildingResult) -> None:
        os.write(self.fd, record.to_line())

    def close(self) -> None:
        os.close(self.fd)


def read_records(out: pathlib.Path) -> Iterator[BuildingResult]:
    for path in sorted(journal_folder(out).glob("*.jsonl")):
        with open(path, "rb") as stream:
            for line in stream:
                if not line.endswith(b"\n"):
                    break
                try:
                    yield BuildingResult.from_line(line)
                except ValueError:
                    continue


def latest_records(out: pathlib.Path) -> Dict[str, BuildingResult]:
    """The newest record of every building in all journals of DIR."""
    latest: Dict[str, BuildingResult] = {}
    for record in read_records(out):
        known = latest.get(record.id)
        if known is None or record.finished >= known.finished:
            latest[record.id] = record
    return latest


def is_complete(record: BuildingResult, key: str, keep: str, out: pathlib.Path) -> bool:
    """A building need not run again: it succeeded with these inputs and every
    file that --keep asks for is on disk with the digest recorded."""
    if not record.ok or record.key != key:
        return False
    folder = out / "buildings" / record.id
    for name, digest in kept_files(record, keep).items():
        try:
            if sha256_file(folder / name) != digest:
                return False
        except OSError:
            return False
    return True
