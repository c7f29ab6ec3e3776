"""Figures drawn at once, each in a forked process of its own.

A batch's figures are independent of each other; drawn one after the other
they took 3.4 s of a 2,000-building study's 16 s. Each maker is a function
over data prepared in this process beforehand (arrays, a few lists), so a
child touches that data and its own figure only and copies little of this
process's memory, which holds every record of the run: its garbage
collector is off, as a collection would touch every object there. A child
ends with this process (a parent-death signal), and its error comes back
to be raised here once all have ended.
"""
import gc
import os
import pathlib
import pickle
import threading
from dataclasses import dataclass, field
from typing import Callable, List, Sequence, Tuple

from windload.batch.work.pool import end_with_parent
from windload.batch.work.supervise import status_text

Maker = Tuple[str, Callable[[], object]]    # (file name, function making the figure)
PRELOAD = "import matplotlib"


def import_plotting() -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot  # noqa: F401


def preload_plotting() -> None:
    """Imports the plotting library in a thread while the last buildings run:
    it takes about half a second, which would otherwise all come after the
    last building. Call it only once this process forks no more: a fork in
    the middle of the import would copy the locks it holds, and waiting for
    it in a fork hook deadlocks on the logging module's fork lock."""
    def load() -> None:
        try:
            import_plotting()
        except ImportError:
            pass    # start() reports it
    threading.Thread(target=load, name=PRELOAD, daemon=True).start()


@dataclass
class Drawing:
    """Children drawing figures: (file name, process id, read end of its pipe)."""
    children: List[Tuple[str, int, int]] = field(default_factory=list)


def start(out: pathlib.Path, makers: Sequence[Maker],
          save: Callable[[object, pathlib.Path], None]) -> Drawing:
    """save(make(), out / name) for every maker, each in a child."""
    drawing = Drawing()
    if not makers:
        return drawing
    # Imported before forking, and the thread that imports it ended: a fork
    # must not copy an import under way.
    import_plotting()
    for thread in threading.enumerate():
        if thread.name == PRELOAD:
            thread.join()
    parent = os.getpid()
    for name, make in makers:
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            draw_here(out / name, make, save, write, parent)
        os.close(write)
        drawing.children.append((name, pid, read))
    return drawing


def draw_here(path: pathlib.Path, make: Callable[[], object],
              save: Callable[[object, pathlib.Path], None], write: int, parent: int) -> None:
    """The child's work; it never returns."""
    status = 1
    try:
        gc.disable()
        end_with_parent(parent)
        save(make(), path)
        status = 0
    except BaseException as err:
        try:
            message = pickle.dumps(err)
        except Exception:
            message = pickle.dumps(RuntimeError(f"drawing {path.name}: {err!r}"))
        try:
            os.write(write, message)
        except OSError:
            pass
    finally:
        os._exit(status)


def finish(drawing: Drawing) -> List[str]:
    """Waits for every child of `drawing`; the names of the figures drawn.
    The first child's error is raised once all have ended."""
    error = None
    names = []
    for name, pid, read in drawing.children:
        with os.fdopen(read, "rb") as stream:
            message = stream.read()
        _, status = os.waitpid(pid, 0)
        names.append(name)
        if status != 0 and error is None:
            ended = status_text(os.waitstatus_to_exitcode(status))
            error = pickle.loads(message) if message else \
                RuntimeError(f"drawing {name}: its process ended ({ended})")
    drawing.children = []
    if error is not None:
        raise error
    return names
