"""`python -m marlet` and the `marlet` script: the marlet command."""

import signal
import sys


def _stop_early(signum: int, frame: object) -> None:
    raise SystemExit(128 + signum)  # nothing has been started yet


def main() -> int:
    # Until the command takes SIGINT and SIGTERM over, either one ends it quietly.
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, _stop_early)
    from marlet.cli import main as command

    return command()


if __name__ == "__main__":
    sys.exit(main())
