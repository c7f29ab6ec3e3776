"""The journal: one JSON line per finished building, appended and flushed as
each finishes, so an interrupted batch keeps every result it completed.

Each run writes its own file DIR/journal/TAG.jsonl (TAG: local, or
shard-I-of-N). A line is written whole or the run fails with the system's
error; a line cut short by a crash or a full disk is closed by the next run
before it appends, so it costs that one record only. A line that is not a
record of a building is skipped and named.
"""
import os
import sys
import pathlib
from dataclasses import dataclass, field
from typing import Dict, Iterator, List, Optional

from windload.batch.state.files import sha256_file
from windload.batch.state.record import BuildingResult, kept_files
from windload.batch.outputs.series import series_path


def journal_folder(out: pathlib.Path) -> pathlib.Path:
    return out / "journal"


def write_all(fd: int, data: bytes) -> None:
    """All of `data`, or the system's error (a full disk gives a short count,
    then ENOSPC on the rest)."""
    view = memoryview(data)
    while view:
        written = os.write(fd, view)
        if written == 0:
            raise OSError(f"cannot append to the journal: nothing written of {len(view)} bytes")
        view = view[written:]


def ends_cut_off(path: pathlib.Path) -> bool:
    with open(path, "rb") as stream:
        stream.seek(0, os.SEEK_END)
        if stream.tell() == 0:
            return False
        stream.seek(-1, os.SEEK_END)
        return stream.read(1) != b"\n"


class Journal:
    """A run's journal file, opened for appending. With `remember`, the
    records appended are also kept, in order, so that the run's outputs
    need not read back the lines it wrote (see read_journal): a study's
    lines take half a minute to read back at 10^6 realisations."""

    def __init__(self, out: pathlib.Path, tag: str, remember: bool = False):
        folder = journal_folder(out)
        folder.mkdir(parents=True, exist_ok=True)
        self.path = folder / f"{tag}.jsonl"
        self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        if ends_cut_off(self.path):
            write_all(self.fd, b"\n")
        self.start = os.fstat(self.fd).st_size    # what the file held before this run
        self.appended: Optional[List[BuildingResult]] = [] if remember else None

    def append(self, record: BuildingResult) -> None:
        write_all(self.fd, record.to_line())
        if self.appended is not None:
            self.appended.append(record)

    def close(self) -> None:
        os.close(self.fd)


@dataclass
class JournalContents:
    latest: Dict[str, BuildingResult] = field(default_factory=dict)  # newest record per id
    skipped: List[str] = field(default_factory=list)  # lines that are not records, and why


def read_journal(out: pathlib.Path, own: Optional[Journal] = None) -> JournalContents:
    """The newest record of every building in all journals of DIR. With
    `own`, a journal this process is appending to that remembers its
    records: its file is read up to where this run began, and what the run
    appended is taken from memory, as if read there."""
    contents = JournalContents()
    for path in sorted(journal_folder(out).glob("*.jsonl")):
        if not path.is_file():
            continue
        mine = own is not None and own.appended is not None and path == own.path
        with open(path, "rb") as stream:
            lines = lines_before(stream, own.start) if mine else stream
            for number, line in enumerate(lines, start=1):
                where = f"{path.relative_to(out)} line {number}"
                if not line.endswith(b"\n"):
                    contents.skipped.append(f"{where}: cut off")
                    continue
                try:
                    take(contents, BuildingResult.from_line(line))
                except ValueError as err:
                    contents.skipped.append(f"{where}: {err}")
        if mine:
            for record in own.appended:
                take(contents, record)
    return contents


def lines_before(stream, end: int) -> Iterator[bytes]:
    """The lines of a binary file's first `end` bytes, one at a time."""
    while stream.tell() < end:
        yield stream.readline(end - stream.tell())


def take(contents: JournalContents, record: BuildingResult) -> None:
    known = contents.latest.get(record.id)
    if known is None or newer(record, known):
        contents.latest[record.id] = record


def newer(record: BuildingResult, known: BuildingResult) -> bool:
    """Whether `record` (read after `known`) is the later one: of a later run,
    or of the same run (a later line); records of before runs were counted
    go by their finishing time."""
    if record.run or known.run:
        return record.run >= known.run
    return record.finished >= known.finished


def files_intact(record: BuildingResult, out: pathlib.Path, keep: str = "",
                 series: bool = False) -> bool:
    """Every file the record vouches for (and, with `series`, its series) is
    on disk with the digest recorded."""
    folder = out / "buildings" / record.id
    files = [(folder / name, digest) for name, digest in kept_files(record, keep).items()]
    if series:
        files.append((series_path(out, record.id), record.series_sha256))
    for path, digest in files:
        try:
            if digest is None or sha256_file(path) != digest:
                return False
        except OSError:
            return False
    return True


def is_complete(record: BuildingResult, key: str, keep: str, out: pathlib.Path,
                series: bool = False) -> bool:
    """A building need not run again: it succeeded with these inputs and every
    file that --keep (and --series) asks for is on disk with the digest recorded."""
    if not record.ok or record.key != key:
        return False
    return files_intact(record, out, keep, series)


def say_skipped(lines: List[str]) -> None:
    for line in lines:
        print(f"wind_batch: skipped {line}", file=sys.stderr)
