"""Small file helpers: whole-file replacement, reading a file that may be
anything, and content digests."""
import hashlib
import os
import pathlib
import stat
from typing import Optional

FILE_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
              (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
              (stat.S_ISSOCK, "a socket"))


class NotReadable(Exception):
    """A file that is not a regular file, or larger than its reader takes."""


def read_regular(path: pathlib.Path, limit: Optional[int] = None) -> bytes:
    """The bytes of `path` when it is a regular file (of at most `limit` bytes).
    It is opened without blocking, so a FIFO or a device costs nothing and is
    refused by what it is, never read."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            kind = next((name for test, name in FILE_KINDS if test(info.st_mode)),
                        "not a regular file")
            raise NotReadable(f"is {kind}, not a regular file")
        if limit is not None and info.st_size > limit:
            raise NotReadable(f"holds {info.st_size} bytes, more than the {limit} "
                              f"it may hold")
        os.set_blocking(fd, True)
        with os.fdopen(fd, "rb", closefd=False) as stream:
            data = stream.read(-1 if limit is None else limit + 1)
    finally:
        os.close(fd)
    if limit is not None and len(data) > limit:
        raise NotReadable(f"grew beyond the {limit} bytes it may hold while being read")
    return data


def replace_file(path: pathlib.Path, data: bytes) -> None:
    """Writes `data` beside `path` and renames it over `path`, so a reader
    sees the old file or the new one, never a part."""
    temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    try:
        with open(temporary, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        os.replace(temporary, path)
    except OSError as err:       # named by the file it was to replace
        temporary.unlink(missing_ok=True)
        raise OSError(err.errno, err.strerror, str(path)) from None
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def replace_text(path: pathlib.Path, text: str) -> None:
    replace_file(path, text.encode("utf-8"))


def sha256_bytes(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def sha256_file(path: pathlib.Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()
