"""What one building may cost: a time limit for all its programs together and
a memory limit (address space) for each run of Ventrix and Quillon.

The defaults fit the machine: an hour, and a share of the memory such that
all workers at their limit stay within four fifths of it (or of the memory a
Slurm task was given).
"""
import os
import re
from dataclasses import dataclass
from typing import Optional

DEFAULT_SECONDS = 3600.0
SIZE = re.compile(r"([0-9]+(?:\.[0-9]+)?)([KMGT]?)(?:i?B)?", re.IGNORECASE)
POWERS = {"": 0, "K": 1, "M": 2, "G": 3, "T": 4}


# --building-memory none: the programs' address space is not limited (a
# program built with AddressSanitizer reserves terabytes of it at start).
NO_LIMIT = 0


@dataclass(frozen=True)
class Limits:
    seconds: Optional[float] = None   # wall time of a building, None: no limit
    memory: Optional[int] = None      # bytes of address space per program run,
                                      # None: the default, NO_LIMIT: none


def size_bytes(text: str) -> int:
    """'4G', '512M', '1.5GiB', '2000000': bytes, in powers of 1024; 'none':
    NO_LIMIT; ValueError else."""
    if text.strip().lower() == "none":
        return NO_LIMIT
    match = SIZE.fullmatch(text.strip())
    if not match:
        raise ValueError(f"'{text}' is not a size such as 4G or 512M")
    value = int(float(match[1]) * 1024 ** POWERS[match[2].upper()])
    if value < 1 << 20:
        raise ValueError(f"'{text}' is less than 1M, too little for any building")
    return value


def shown_size(count: int) -> str:
    for unit, power in (("T", 4), ("G", 3), ("M", 2)):
        if count >= 1024 ** power:
            return f"{count / 1024 ** power:.3g}{unit}"
    return f"{count} bytes"


def machine_memory() -> int:
    """The memory this process may count on: the machine's, or a Slurm task's."""
    total = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    task = os.environ.get("SLURM_MEM_PER_NODE", "")
    return min(total, int(task) << 20) if task.isdigit() and int(task) > 0 else total


def default_limits(given: Limits, jobs: int) -> Limits:
    """`given` with what it leaves open filled in for `jobs` workers."""
    memory = given.memory
    if memory is None:
        memory = max(1 << 30, machine_memory() * 4 // 5 // jobs)
    return Limits(given.seconds or DEFAULT_SECONDS, memory)
