"""Worker processes that each work on one building at a time.

A plain pool of forked processes, one pipe each: results come back in the
order they finish, a worker that dies is replaced (its building is reported
as failed instead of being waited for forever), stop_workers() ends every
worker by its process id, and a worker whose main process is gone ends too.
"""
import multiprocessing
import multiprocessing.connection
import os
import signal
from typing import Callable, Dict, Iterable, Iterator, List, Optional


class Worker:
    def __init__(self, context, target: Callable, initializer: Callable):
        self.connection, child = context.Pipe()
        self.process = context.Process(target=serve,
                                       args=(child, self.connection, target, initializer),
                                       daemon=True)
        self.process.start()
        child.close()
        self.task: Optional[tuple] = None


def serve(connection, parent_end, target: Callable, initializer: Callable) -> None:
    """The worker's loop. It closes its copy of the main process's end, so that
    the main process ending (however it ends) reaches it as the end of input."""
    parent_end.close()
    initializer()
    while True:
        try:
            task = connection.recv()
        except EOFError:
            return
        if task is None:
            return
        connection.send(target(*task))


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
             died: Callable[[tuple, int], Dict],
             abandoned: Callable[[tuple], None]) -> Iterator[Dict]:
    """target(*task) for every task on `jobs` workers, each set up by
    initializer(); yields the results. died(task, exitcode) makes the result of
    a task whose worker died; abandoned(task) is called for every task still in
    hand when the pool is stopped early, after its worker has ended."""
    context = multiprocessing.get_context("fork")
    pending = iter(tasks)
    workers: List[Worker] = []
    try:
        for _ in range(jobs):
            workers.append(Worker(context, target, initializer))
        for worker in workers:
            give(worker, pending)
        while any(w.task is not None for w in workers):
            busy = [w for w in workers if w.task is not None]
            ready = multiprocessing.connection.wait(
                [w.connection for w in busy] + [w.process.sentinel for w in busy])
            for worker in busy:
                if worker.connection in ready or worker.process.sentinel in ready:
                    try:
                        result = worker.connection.recv()
                    except (EOFError, OSError):
                        worker.process.join()
                        result = died(worker.task, worker.process.exitcode)
                        workers[workers.index(worker)] = worker = Worker(context, target, initializer)
                    worker.task = None
                    give(worker, pending)
                    yield result
        for worker in workers:
            worker.connection.send(None)
            worker.process.join()
    finally:
        stop_workers(workers)
        for worker in workers:
            if worker.task is not None:
                abandoned(worker.task)


def give(worker: Worker, pending: Iterator[tuple]) -> None:
    worker.task = next(pending, None)
    if worker.task is not None:
        worker.connection.send(worker.task)
