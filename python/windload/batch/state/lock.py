"""The lock on an output folder: one batch at a time works in DIR.

A run, collect or submit locks the folder DIR itself exclusively; the shards
of one job array lock it shared, and each its own journal
(DIR/journal/shard-I-of-N.jsonl) alone: a lock on nothing a user deletes by
accident (a lock file deleted while held let a second batch in). The locks
are flock(2) locks, so the kernel releases them when their holder ends
however it ends, and the forked workers hold them with the main process: a
folder is free only once every process of the batch that used it is gone.
"""
import fcntl
import os
import pathlib
import time
from typing import List, Optional


class FolderBusy(Exception):
    """Another batch works in the folder."""


def shard_journal(out: pathlib.Path, shard: str) -> pathlib.Path:
    return out / "journal" / f"{shard}.jsonl"


def command_of(pid: int) -> Optional[str]:
    try:
        words = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return None
    return " ".join(os.fsdecode(w) for w in words if w)


def holders(path: pathlib.Path) -> List[str]:
    """The processes that hold flock locks on `path`, from /proc/locks; a
    lock's pid is the process that took it, which its children may outlive."""
    try:
        info = os.stat(path)
        lines = pathlib.Path("/proc/locks").read_text().splitlines()
    except OSError:
        return []
    wanted = f"{os.major(info.st_dev):02x}:{os.minor(info.st_dev):02x}:{info.st_ino}"
    found = []
    for line in lines:
        fields = line.split()
        if len(fields) >= 6 and fields[1] == "FLOCK" and fields[5] == wanted:
            pid = int(fields[4])
            command = command_of(pid)
            found.append(f"pid {pid} ({command})" if command else
                         f"pid {pid}, which has ended while its workers go on")
    return sorted(set(found))


# A shard waits this long for the folder: the submit that queued its array
# lets go of the lock only once sbatch has answered and the job is recorded.
SHARD_PATIENCE_SECONDS = 60.0


def take(path: pathlib.Path, shared: bool, patience: float = 0.0) -> int:
    """The flock of `path` (a folder, or a file made if missing)."""
    if path.is_dir():
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    else:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC, 0o644)
    deadline = time.monotonic() + patience
    try:
        while True:
            try:
                fcntl.flock(fd, (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    raise
                time.sleep(0.2)
    except BlockingIOError:
        os.close(fd)
        who = holders(path)
        folder = path if path.is_dir() else path.parent.parent
        raise FolderBusy(f"'{folder}' is in use by another wind_batch "
                         f"({'; '.join(who) if who else 'its process is not known'}): "
                         f"wait for it to end, or stop it, then try again")
    except BaseException:
        os.close(fd)
        raise
    return fd


def running_shard_counts(out: pathlib.Path) -> List[int]:
    """The shard counts of the shards that hold their journals now."""
    counts = set()
    for path in (out / "journal").glob("shard-*-of-*.jsonl"):
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        except BlockingIOError:
            counts.add(int(path.stem.rsplit("-", 1)[1]))
        finally:
            os.close(fd)
    return sorted(counts)


def lock_folder(out: pathlib.Path, shard: Optional[str] = None) -> List[int]:
    """Locks DIR for this process and the workers it forks, until they end;
    the open descriptors. A shard shares the folder's lock with the other
    shards of its count and holds its own journal alone."""
    fds = [take(out, shared=shard is not None,
                patience=SHARD_PATIENCE_SECONDS if shard is not None else 0.0)]
    try:
        if shard is not None:
            count = int(shard.rsplit("-", 1)[1])
            others = [n for n in running_shard_counts(out) if n != count]
            if others:
                raise FolderBusy(f"'{out}' is in use by shards of {others[0]}: a shard of "
                                 f"{count} would do their buildings again beside them; "
                                 f"wait for them to end, or stop them")
            shard_journal(out, shard).parent.mkdir(exist_ok=True)
            fds.append(take(shard_journal(out, shard), shared=False))
    except BaseException:
        release(fds)
        raise
    return fds


def release(fds: List[int]) -> None:
    for fd in fds:
        os.close(fd)
