"""The lock on an output folder: one batch at a time works in DIR.

A run, collect or submit holds DIR/wind_batch.lock exclusively; the shards of
one job array hold it shared, each with its own shard's lock beside it. The
locks are flock(2) locks, so the kernel releases them when their holder ends
however it ends, and the forked workers hold them with the main process: a
folder is free only once every process of the batch that used it is gone.
"""
import fcntl
import os
import pathlib
import time
from typing import List, Optional

LOCK_NAME = "wind_batch.lock"


class FolderBusy(Exception):
    """Another batch works in the folder."""


def lock_path(out: pathlib.Path, shard: Optional[str] = None) -> pathlib.Path:
    return out / (f"wind_batch.{shard}.lock" if shard else LOCK_NAME)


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
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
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
        raise FolderBusy(f"'{path.parent}' is in use by another wind_batch "
                         f"({'; '.join(who) if who else 'its process is not known'}): "
                         f"wait for it to end, or stop it, then try again")
    except BaseException:
        os.close(fd)
        raise
    return fd


def lock_folder(out: pathlib.Path, shard: Optional[str] = None) -> List[int]:
    """Locks DIR for this process and the workers it forks, until they end;
    the open descriptors. A shard shares the folder's lock with the other
    shards and holds its own alone."""
    fds = [take(lock_path(out), shared=shard is not None,
                patience=SHARD_PATIENCE_SECONDS if shard is not None else 0.0)]
    try:
        if shard is not None:
            fds.append(take(lock_path(out, shard), shared=False))
    except BaseException:
        release(fds)
        raise
    return fds


def release(fds: List[int]) -> None:
    for fd in fds:
        os.close(fd)
