"""`python -m marlet` and the `marlet` script: the marlet command; and the `marlet-server`
script."""

# Modules the interpreter has loaded before this one, so that the window in which a Ctrl-C
# is still a KeyboardInterrupt is as short as it can be.
import _signal
import gc
import os
import sys


def _stop_early(signum: int, frame: object) -> None:
    # Nothing has been started yet, and an exception raised here could land anywhere in the
    # imports (even where it is ignored): end the process at once.
    os._exit(128 + signum)


def main() -> int:
    # Until the command takes SIGINT and SIGTERM over, either one ends it quietly.
    for signum in (_signal.SIGINT, _signal.SIGTERM):
        _signal.signal(signum, _stop_early)
    # What the start makes lives as long as the process: collecting it only costs the start
    # time. The command collects again once it has files to format.
    gc.disable()
    from marlet.cli import main as command

    return command(exiting=True)


def serve() -> int:
    """The language server, or one line saying what it lacks."""
    try:
        from marlet import server
    except ImportError as error:
        sys.stderr.write(f"marlet-server: cannot start: {error}; it needs the server extra: "
                         f"pip install 'marlet[server]'\n")
        return 2
    return server.main()


if __name__ == "__main__":
    sys.exit(main())
