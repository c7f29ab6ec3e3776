"""Progress of a run: a bar on a terminal, else one line every few seconds.

The counts are the whole slice's: buildings done by earlier runs count as
done from the start. The rate counts only the buildings this run has worked
on; rows refused while the inventory was read fail at once and do not count.
"""
import sys
import time

from windload.batch.state.record import BuildingResult

LINE_EVERY_SECONDS = 5.0


class Progress:
    def __init__(self, total: int, done: int):
        self.total, self.count, self.failed = total, done, 0
        self.earlier = done           # done by earlier runs
        self.ran = 0                  # worked on by this run's workers
        self.start = time.monotonic()
        self.last_line = self.start
        self.bar = None
        if sys.stderr.isatty():
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, initial=done, unit="building", dynamic_ncols=True)
            except ImportError:
                pass

    def done(self, record: BuildingResult, ran: bool = True) -> None:
        """One more building finished; `ran`: a worker worked on it."""
        self.count += 1
        self.ran += ran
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

    def text(self) -> str:
        """The counts; the rate and the time left once a building has run."""
        parts = [f"{self.count}/{self.total} buildings"]
        if self.earlier:
            parts[0] += f" ({self.earlier} done before)"
        parts.append(f"{self.failed} failed")
        elapsed = self.last_line - self.start
        if self.count == self.total and self.ran == 0:
            parts.append("nothing to run")
        elif self.ran and elapsed > 0:
            rate = self.ran / elapsed
            parts += [f"{rate:.1f} buildings/s", f"{(self.total - self.count) / rate:.0f} s left"]
        return ", ".join(parts)

    def line(self) -> None:
        self.last_line = time.monotonic()
        print(f"wind_batch: {self.text()}", file=sys.stderr, flush=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        else:
            self.line()
