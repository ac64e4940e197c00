"""`python -m marlet`: the marlet command."""

import sys

from marlet.cli import main

if __name__ == "__main__":
    sys.exit(main())
