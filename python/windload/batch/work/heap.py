"""A worker's heap kept for reuse.

A study's worker makes the same large arrays again for every realisation
(a few hundred kB each at ten floors). glibc's malloc maps such a block
afresh and unmaps it when freed, so each realisation paid the kernel for
zeroed pages again: a fifth of its time at ten floors. Blocks up to 32 MiB
(a 200-floor building's arrays) now come from the heap, and a freed heap
top of up to 256 MiB is kept: the worker holds its largest realisation's
memory, which it needed anyway. Other C libraries are left as they are.
"""
import ctypes

M_TRIM_THRESHOLD = -1
M_MMAP_THRESHOLD = -3
MMAP_THRESHOLD = 32 << 20      # glibc's largest on 64-bit systems
TRIM_THRESHOLD = 256 << 20


def keep_freed_memory() -> None:
    try:
        mallopt = ctypes.CDLL(None).mallopt
    except (OSError, AttributeError):
        return
    mallopt.argtypes = (ctypes.c_int, ctypes.c_int)
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD)
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD)
