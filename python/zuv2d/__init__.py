"""ZUV-2D from Python: run decks in memory and get their results as arrays.

    import zuv2d
    result = zuv2d.run(open("dipole.deck").read())
    f = result.frequencies[0]
    print(f.frequency_mhz, f.ports.impedance)     # numpy arrays, ohms

`run` runs a deck through the same engine and entry as the command-line
program: the report text it returns is the report `zuv2d IN OUT` writes for
the same deck.  `Structure` (zuv2d.builder) writes decks for the common
structures without writing cards by hand.  A deck the program refuses raises
`zuv2d.Error` with the program's message.
"""

from __future__ import annotations

import sys as _sys

try:
    import numpy as _numpy  # noqa: F401
except ImportError:
    # An interpreter of the build's version without numpy of its own (a
    # pyenv python3 found before the system's) uses the numpy the module
    # was built against.
    from . import _build
    if _sys.version_info[:2] == _build.PYTHON_VERSION and _build.NUMPY_DIR:
        _sys.path.append(_build.NUMPY_DIR)
    import numpy as _numpy  # noqa: F401

from ._core import __version__
from ._core import run_deck as _run_deck
from .builder import Structure
from .results import Error, Merit, Result, _result_from_raw

__all__ = ["run", "Structure", "Result", "Merit", "Error", "__version__"]


def run(deck_text: str, threads: int | None = None, set: dict[str, float] | None = None,
        ground_grid: str = "file", report=None) -> Result:
    """Runs a deck given as text and returns its `Result`.

    `threads` caps the threads of the parallel stages for this call (all
    the processors the process may use when None; a count beyond what the
    process can use is cut to it, with a note at the end of
    `Result.console`).  `ground_grid` is where a Sommerfeld ground (GN 2)
    takes its correction, as the command line's --ground-grid: "file" (the
    grid file SOM2D.ZUV in the working directory), "auto" (that grid made
    in memory when the file is missing or for another ground) or "wide"
    (the exact Sommerfeld field tabulated in memory over every distance the
    structure and its near fields need).  The computation releases the
    interpreter lock, so other Python threads run meanwhile and several runs
    may go at once; Ctrl-C stops the run at its next stage or step of a
    long loop and raises KeyboardInterrupt.
    Side files a deck asks for (the plot file, say) are written in the
    working directory, as the command-line program writes them.
    `set` replaces the definitions of the deck's symbols (SY cards) by the
    numbers given, as the command line's --set NAME=VALUE does.

    `report` says where the report goes: None keeps it in memory as
    `Result.report`; a path (str or os.PathLike) writes it to that file; a
    callable is called with the report text in pieces of whole lines as it
    is written (an exception it raises stops the run and is raised here).
    With a file or a callable the report is not kept (`Result.report` is
    None), so a run of any size takes no memory for it.
    """
    if not isinstance(deck_text, str):
        raise TypeError("deck_text must be the text of a deck (str)")
    overrides = [(str(k), float(v)) for k, v in (set or {}).items()]
    raw = _run_deck(deck_text, threads, True, overrides, ground_grid, report)
    return _result_from_raw(raw)
