"""Worker processes that each work on one building at a time.

A plain pool of forked processes, one pipe each: results come back in the
order they finish. A task that raises is reported with its error; a worker
that dies is replaced while tasks remain (its building is reported as failed
instead of being waited for forever). stop_workers() ends every worker by its
process id, and a worker whose main process is gone ends too, quietly: the
kernel sends it SIGTERM (a parent-death signal), and the end of its pipe
reaches it as the end of input.
"""
import collections
import ctypes
import multiprocessing
import multiprocessing.connection
import os
import signal
import traceback
from typing import Callable, Dict, Iterable, Iterator, List, Optional

PR_SET_PDEATHSIG = 1


def end_with_parent(parent: int) -> None:
    """Asks the kernel to send SIGTERM to this process when the thread that
    forked it ends; a parent already gone by then is seen by its pid."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG) failed")
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)


class Worker:
    def __init__(self, context, target: Callable, initializer: Callable):
        self.connection, child = context.Pipe()
        self.process = context.Process(target=serve,
                                       args=(child, self.connection, target, initializer,
                                             os.getpid()),
                                       daemon=True)
        self.process.start()
        child.close()
        self.task: Optional[tuple] = None


def serve(connection, parent_end, target: Callable, initializer: Callable,
          parent: int) -> None:
    """The worker's loop. It closes its copy of the main process's end, so that
    the main process ending (however it ends) reaches it as the end of input."""
    parent_end.close()
    initializer()
    end_with_parent(parent)
    try:
        while True:
            task = connection.recv()
            if task is None:
                return
            try:
                answer = (True, target(*task))
            except Exception as err:
                answer = (False, describe(err))
            connection.send(answer)
    except (EOFError, OSError):
        return     # the main process is gone: nobody is left to tell


def describe(err: Exception) -> str:
    if isinstance(err, OSError) and err.strerror:
        where = f": '{err.filename}'" if err.filename else ""
        return f"{type(err).__name__}: {err.strerror}{where}"
    return traceback.format_exception_only(type(err), err)[-1].strip()


def stop_workers(workers: List[Worker]) -> None:
    for worker in workers:
        if worker.process.is_alive():
            os.kill(worker.process.pid, signal.SIGTERM)
    for worker in workers:
        worker.process.join(10)
        if worker.process.is_alive():
            worker.process.kill()
            worker.process.join()


def run_pool(tasks: Iterable[tuple], jobs: int, target: Callable, initializer: Callable,
             died: Callable[[tuple, int], Dict], failed: Callable[[tuple, str], Dict],
             abandoned: Callable[[tuple], None],
             forked_all: Callable[[], None] = lambda: None) -> Iterator[Dict]:
    """target(*task) for every task on `jobs` workers, each set up by
    initializer(); yields the results. died(task, exitcode) makes the result of
    a task whose worker died, failed(task, error) that of a task that raised;
    abandoned(task) is called for every task still in hand when the pool is
    stopped early, after its worker has ended. forked_all() is called once
    every task is in a worker's hands: the pool forks no more after it, so
    from then on the main process may start threads that a fork must not
    copy in the middle of their work (an import)."""
    context = multiprocessing.get_context("fork")
    pending = collections.deque(tasks)
    workers: List[Worker] = []
    try:
        for _ in range(min(jobs, len(pending))):
            workers.append(Worker(context, target, initializer))
        for worker in workers:
            give(worker, pending)
        if not pending:
            forked_all()
        while workers:
            ready = multiprocessing.connection.wait(
                [w.connection for w in workers] + [w.process.sentinel for w in workers])
            for worker in list(workers):
                if worker.connection not in ready and worker.process.sentinel not in ready:
                    continue
                task, worker.task = worker.task, None
                try:
                    done, answer = worker.connection.recv()
                    result = answer if done else failed(task, answer)
                except (EOFError, OSError):
                    worker.process.join()
                    result = died(task, worker.process.exitcode)
                    workers.remove(worker)
                    if pending:
                        worker = Worker(context, target, initializer)
                        workers.append(worker)
                if worker in workers:
                    if pending:
                        give(worker, pending)
                        if not pending:
                            forked_all()
                    else:
                        worker.connection.send(None)
                        worker.process.join()
                        workers.remove(worker)
                yield result
    finally:
        stop_workers(workers)
        for worker in workers:
            if worker.task is not None:
                abandoned(worker.task)


def give(worker: Worker, pending: collections.deque) -> None:
    worker.task = pending.popleft()
    worker.connection.send(worker.task)
