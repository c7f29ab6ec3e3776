"""Progress of a run: a bar on a terminal, else one line every few seconds."""
import sys
import time

from .record import BuildingResult

LINE_EVERY_SECONDS = 5.0


class Progress:
    def __init__(self, total: int, done: int):
        self.total, self.count, self.failed = total, done, 0
        self.start = time.monotonic()
        self.first = done
        self.last_line = self.start
        self.bar = None
        if sys.stderr.isatty():
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, initial=done, unit="building", dynamic_ncols=True)
            except ImportError:
                pass

    def done(self, record: BuildingResult) -> None:
        self.count += 1
        if not record.ok:
            self.failed += 1
            self.say(f"wind_batch: failed: {record.message}")
        if self.bar is not None:
            self.bar.set_postfix(failed=self.failed, refresh=False)
            self.bar.update(1)
        elif time.monotonic() - self.last_line >= LINE_EVERY_SECONDS:
            self.line()

    def say(self, text: str) -> None:
        if self.bar is not None:
            self.bar.write(text, file=sys.stderr)
        else:
            print(text, file=sys.stderr, flush=True)

    def line(self) -> None:
        self.last_line = time.monotonic()
        elapsed = self.last_line - self.start
        rate = (self.count - self.first) / elapsed if elapsed > 0 else 0.0
        left = (self.total - self.count) / rate if rate > 0 else float("nan")
        print(f"wind_batch: {self.count}/{self.total} buildings, {self.failed} failed, "
              f"{rate:.1f} buildings/s, {left:.0f} s left", file=sys.stderr, flush=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        else:
            self.line()
