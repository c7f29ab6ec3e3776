"""SIGINT and SIGTERM as an exception of the main process, for run and submit."""
import signal


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def raise_interrupted(signum, frame) -> None:
    raise Interrupted(signum)


def catch_signals() -> None:
    """From here on SIGINT and SIGTERM raise Interrupted, so every file being
    written is finished or removed on the way out."""
    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, raise_interrupted)
