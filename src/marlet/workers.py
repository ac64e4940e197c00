"""Running the files through worker processes."""

from __future__ import annotations

import _signal
import os
import sys

from marlet import sources
from marlet.processing import Outcome, WriteBack, failure, process_file

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable, Iterator

    from marlet.cache import RunCache
    from marlet.mode import Mode
    from marlet.report import Report, StopOnSignals


def _worker_start() -> None:
    """In each worker process: signals are the main process's business, and a worker never
    outlives it (on Linux, the kernel ends it when its parent goes)."""
    _signal.signal(_signal.SIGINT, _signal.SIG_IGN)
    _signal.signal(_signal.SIGTERM, _signal.SIG_IGN)
    if sys.platform.startswith("linux"):
        import ctypes

        try:
            libc = ctypes.CDLL(None, use_errno=True)
            parent = os.getppid()
            libc.prctl(1, _signal.SIGKILL)  # PR_SET_PDEATHSIG
            if os.getppid() != parent:  # the parent went before the call
                os._exit(1)
        except (OSError, AttributeError):
            pass


# Work goes to the workers in batches of about this many bytes (or BATCH_FILES files): a
# file takes well under a millisecond, much less than handing it to another process.
BATCH_BYTES = 512 * 1024
BATCH_FILES = 64


# With Black before the alignment, a file takes Black's time, far more than the alignment's:
# small batches keep every worker busy to the end.
SMALL_BATCH_BYTES = 16 * 1024
SMALL_BATCH_FILES = 4


def batches(found: list[sources.Found], small: bool = False) -> Iterator[list[str]]:
    """The files in batches of about BATCH_BYTES (`small`: SMALL_BATCH_BYTES), in order."""
    most_bytes, most_files = ((SMALL_BATCH_BYTES, SMALL_BATCH_FILES) if small
                              else (BATCH_BYTES, BATCH_FILES))
    batch: list[str] = []
    size = 0
    for file in found:
        batch.append(file.path)
        size += file.info.st_size if file.info is not None else 0
        if size >= most_bytes or len(batch) >= most_files:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def process_batch(batch: list[tuple[str, Mode, tuple[bytes, bool, str] | None]],
                  write_back: WriteBack, caching: bool) -> list[Outcome]:
    """process_file for each (file, its mode, what the cache knows of it) of a batch, in a
    worker."""
    return [process_file(path, mode, write_back, known, caching) for path, mode, known in batch]


def run_in_pool(found: list[sources.Found], mode_for: Callable[[str], Mode],
                write_back: WriteBack, workers: int, report: Report, cache: RunCache | None,
                stop: StopOnSignals, small_batches: bool = False) -> None:
    """Formats the files in worker processes, a few batches in flight at a time, so that a
    signal stops the run after those."""
    from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait

    pending: dict = {}  # future -> its batch
    all_batches = list(batches(found, small_batches))
    workers = min(workers, len(all_batches))
    queue = iter(all_batches)
    # On Linux the workers are forked from this process, all before any thread starts: they
    # are its own children, so the kernel ends them with it, and no fork server (the default
    # from 3.14 on) stands between, which a signal to the process group would end.
    context = None
    if sys.platform.startswith("linux"):
        import multiprocessing

        context = multiprocessing.get_context("fork")
    caching = cache is not None
    with ProcessPoolExecutor(max_workers=workers, initializer=_worker_start,
                             mp_context=context) as pool:
        while True:
            while (stop.signum is None and not report.output_broken
                   and len(pending) < 2 * workers):
                batch = next(queue, None)
                if batch is None:
                    break
                work = [(path, mode_for(path), cache.known(path) if cache else None)
                        for path in batch]
                pending[pool.submit(process_batch, work, write_back, caching)] = batch
            if not pending:
                break
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                batch = pending.pop(future)
                try:
                    outcomes = future.result()
                except Exception as error:  # a worker that died, say
                    outcomes = [failure(path, error) for path in batch]
                for outcome in outcomes:
                    if cache is not None:
                        cache.add(outcome)
                    report.add(outcome)


