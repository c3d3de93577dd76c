"""Decks built from Python calls, for the common structures.

A `Structure` collects geometry and control requests and writes them as the
card deck the command-line program reads, so a structure built here can be
saved (`save`) and run by `zuv2d IN OUT` to the same report as `run` gives.
Lengths are in metres, angles in degrees, frequencies in MHz, impedances in
ohms, as on the cards.

    s = Structure("half-wave dipole")
    s.wire(1, 21, (0, 0, -0.25), (0, 0, 0.25), 0.001)
    s.voltage_source(1, 11)
    s.frequency(299.8)
    s.pattern(19, 1, theta0=0, dtheta=10)
    result = s.run()
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Sequence

__all__ = ["Structure"]

# A card line is read up to column 80: numbers are written as short as their
# value allows and only shortened (to fewer significant digits) when a card
# would otherwise run past column 80.
_CARD_COLUMNS = 80


def _num(x: float | str, digits: int | None) -> str:
    if isinstance(x, str):  # an expression of the deck's symbols
        text = x.strip()
        if not text:
            raise ValueError("an expression field is empty")
        return text
    x = float(x)
    if not math.isfinite(x):
        raise ValueError(f"card value {x!r} is not a finite number")
    if x == 0.0:
        return "0"
    if digits is None:
        text = repr(x)
    else:
        text = f"{x:.{digits}G}"
    if text.endswith(".0"):
        text = text[:-2]
    return text


# Geometry cards carry two integer fields before their reals, control cards
# four: the integers are written in full so the reals land where they belong.
_GEOMETRY = {"GW", "GC", "GA", "GH", "SP", "SM", "SC", "GX", "GR", "GS", "GM", "GF", "GE"}


def _card(mnemonic: str, ints: Sequence[int | str], reals: Sequence[float | str] = ()) -> str:
    ints = [i.strip() if isinstance(i, str) else int(i) for i in ints]
    ints += [0] * ((2 if mnemonic in _GEOMETRY else 4) - len(ints))
    # A card with expressions separates its fields by commas, so that an
    # expression may hold blanks.
    sep = ", " if any(isinstance(v, str) for v in [*ints, *reals]) else " "
    head = mnemonic + " " + sep.join(str(i) for i in ints)
    # Trailing zero reals are the default and need not be written.
    reals = list(reals)
    while reals and not isinstance(reals[-1], str) and float(reals[-1]) == 0.0:
        reals.pop()
    for digits in (None, 10, 9, 8, 7, 6):
        line = head + "".join(sep + _num(r, digits) for r in reals)
        if len(line) <= _CARD_COLUMNS or sep != " ":
            return line
    raise ValueError(f"{mnemonic} card cannot be written within {_CARD_COLUMNS} columns")


def _triple(p, name: str) -> tuple[float, float, float]:
    p = tuple(v if isinstance(v, str) else float(v) for v in p)
    if len(p) != 3:
        raise ValueError(f"{name} must have three coordinates")
    return p  # type: ignore[return-value]


@dataclass
class _Part:
    tag: int
    segments: int = 0
    patches: int = 0


@dataclass
class Structure:
    """A structure and its run requests, written out as a deck by `deck()`."""

    comment: str = ""
    _geometry: list[str] = field(default_factory=list)
    _control: list[str] = field(default_factory=list)
    _parts: list[_Part] = field(default_factory=list)
    _ground_plane: int = 0
    _has_execute: bool = False

    # -- geometry ---------------------------------------------------------
    def wire(self, tag: int, segments: int, end1, end2, radius: float) -> "Structure":
        """A straight wire of `segments` equal segments from `end1` to `end2`."""
        self._check_segments(segments)
        if not isinstance(radius, str) and not radius > 0:
            raise ValueError("wire radius must be positive")
        self._geometry.append(_card("GW", [tag, segments], [*_triple(end1, "end1"), *_triple(end2, "end2"), radius]))
        self._parts.append(_Part(tag, segments=segments))
        return self

    def arc(self, tag: int, segments: int, arc_radius: float, angle1: float, angle2: float,
            radius: float) -> "Structure":
        """A circular arc in the x-z plane about the origin, from `angle1` to `angle2` degrees."""
        self._check_segments(segments)
        if not radius > 0:
            raise ValueError("wire radius must be positive")
        self._geometry.append(_card("GA", [tag, segments], [arc_radius, angle1, angle2, radius]))
        self._parts.append(_Part(tag, segments=segments))
        return self

    def helix(self, tag: int, segments: int, spacing: float, length: float, radius_start,
              radius_end, radius: float) -> "Structure":
        """A helix (or spiral) along z: turn spacing, total length, radii (x, y) at both ends."""
        self._check_segments(segments)
        a1, b1 = (float(v) for v in radius_start)
        a2, b2 = (float(v) for v in radius_end)
        self._geometry.append(_card("GH", [tag, segments], [spacing, length, a1, b1, a2, b2, radius]))
        self._parts.append(_Part(tag, segments=segments))
        return self

    def patch(self, corners: Sequence) -> "Structure":
        """One flat patch: three corners (triangle) or four (quadrilateral, in order)."""
        pts = [_triple(c, "corner") for c in corners]
        if len(pts) == 3:
            shape, rest = 2, [*pts[2]]
        elif len(pts) == 4:
            shape, rest = 3, [*pts[2], *pts[3]]
        else:
            raise ValueError("a patch has three or four corners")
        self._geometry.append(_card("SP", [0, shape], [*pts[0], *pts[1]]))
        self._geometry.append(_card("SC", [0, shape], rest))
        self._parts.append(_Part(0, patches=1))
        return self

    def surface(self, corner1, corner2, corner3, n12: int, n23: int) -> "Structure":
        """A parallelogram (corners 1, 2, 3; the fourth completes it) cut into n12 x n23 patches."""
        if n12 < 1 or n23 < 1:
            raise ValueError("a surface has at least one patch along each side")
        c1, c2, c3 = (_triple(c, "corner") for c in (corner1, corner2, corner3))
        self._geometry.append(_card("SM", [n12, n23], [*c1, *c2]))
        self._geometry.append(_card("SC", [0, 0], [*c3]))
        self._parts.append(_Part(0, patches=n12 * n23))
        return self

    def reflect(self, x: bool = False, y: bool = False, z: bool = False, tag_increment: int = 0) -> "Structure":
        """Reflects the structure built so far in the planes x=0, y=0, z=0 that are asked (symmetry)."""
        digits = 100 * bool(x) + 10 * bool(y) + bool(z)
        if digits == 0:
            raise ValueError("reflect needs at least one plane")
        self._geometry.append(_card("GX", [tag_increment, digits]))
        copies = 2 ** (bool(x) + bool(y) + bool(z))
        self._multiply(copies, tag_increment)
        return self

    def rotate_copies(self, copies: int, tag_increment: int = 0) -> "Structure":
        """Rotational symmetry about z: the structure built so far repeated `copies` times around."""
        if copies < 1:
            raise ValueError("at least one copy")
        self._geometry.append(_card("GR", [tag_increment, copies]))
        self._multiply(copies, tag_increment)
        return self

    def move(self, rotation=(0, 0, 0), translation=(0, 0, 0), copies: int = 0, tag_increment: int = 0,
             first_tag: int = 0) -> "Structure":
        """Rotates (degrees about x, y, z) then translates the parts with tag >= `first_tag`;
        with `copies` > 0 the moved parts are new copies and the originals stay."""
        rx, ry, rz = _triple(rotation, "rotation")
        tx, ty, tz = _triple(translation, "translation")
        self._geometry.append(_card("GM", [tag_increment, copies], [rx, ry, rz, tx, ty, tz, first_tag]))
        if copies > 0:
            moved = [p for p in self._parts if first_tag == 0 or p.tag >= first_tag]
            for k in range(1, copies + 1):
                self._parts += [_Part(p.tag + k * tag_increment if p.tag else 0, p.segments, p.patches)
                                for p in moved]
        return self

    def scale(self, factor: float) -> "Structure":
        """Scales the whole structure built so far (e.g. 0.0254 for inches)."""
        self._geometry.append(_card("GS", [0, 0], [factor]))
        return self

    def ground_plane(self, connect: bool = True) -> "Structure":
        """Marks the structure as standing on a ground plane (z = 0): with `connect`,
        wire ends on the plane connect to their image."""
        self._ground_plane = 1 if connect else -1
        return self

    # -- control ----------------------------------------------------------
    def extended_kernel(self, on: bool = True) -> "Structure":
        self._control.append(_card("EK", [0 if on else -1]))
        return self

    def frequency(self, start_mhz: float, count: int = 1, step_mhz: float = 0.0,
                  multiply: bool = False) -> "Structure":
        """`count` frequencies from `start_mhz`, stepped by adding `step_mhz` (or multiplying by it)."""
        if count < 1:
            raise ValueError("at least one frequency")
        self._control.append(_card("FR", [1 if multiply else 0, count], [start_mhz, step_mhz]))
        return self

    def ground(self, kind: str = "perfect", epsr: float = 0.0, sigma: float = 0.0, radials: int = 0,
               radial_length: float = 0.0, radial_radius: float = 0.0) -> "Structure":
        """Ground below z = 0: "perfect", "finite" (reflection coefficients), "sommerfeld",
        or "none"; `epsr` and `sigma` (S/m) for the finite grounds; a radial screen optional."""
        types = {"finite": 0, "perfect": 1, "sommerfeld": 2, "none": -1}
        if kind not in types:
            raise ValueError(f"unknown ground kind {kind!r}")
        if kind == "none":
            self._control.append(_card("GN", [-1]))
        else:
            self._control.append(_card("GN", [types[kind], radials],
                                       [epsr, sigma, radial_length, radial_radius] if radials else [epsr, sigma]))
        return self

    def load(self, kind: str, tag: int, first: int = 0, last: int = 0, r: float = 0.0, l: float = 0.0,
             c: float = 0.0, x: float = 0.0, conductivity: float = 0.0) -> "Structure":
        """Loads segments `first`..`last` of `tag` (0: all): kind "series" or "parallel"
        (R ohms, L henries, C farads), "series_per_m"/"parallel_per_m" (per metre),
        "impedance" (R + jX ohms) or "wire" (conductivity S/m)."""
        if kind == "series":
            card = [0, (r, l, c)]
        elif kind == "parallel":
            card = [1, (r, l, c)]
        elif kind == "series_per_m":
            card = [2, (r, l, c)]
        elif kind == "parallel_per_m":
            card = [3, (r, l, c)]
        elif kind == "impedance":
            card = [4, (r, x, 0.0)]
        elif kind == "wire":
            card = [5, (conductivity, 0.0, 0.0)]
        else:
            raise ValueError(f"unknown load kind {kind!r}")
        self._control.append(_card("LD", [card[0], tag, first, last], card[1]))
        return self

    def voltage_source(self, tag: int, segment: int, voltage: complex = 1.0) -> "Structure":
        """An applied-field voltage source on segment `segment` of wire `tag` (volts)."""
        v = complex(voltage)
        self._control.append(_card("EX", [0, tag, segment, 0], [v.real, v.imag]))
        return self

    def transmission_line(self, tag1: int, segment1: int, tag2: int, segment2: int, z0: float = 50.0,
                          length: float = 0.0, crossed: bool = False, shunt1: complex = 0.0,
                          shunt2: complex = 0.0) -> "Structure":
        """A transmission line of characteristic impedance `z0` (ohms) between segment
        `segment1` of `tag1` and `segment2` of `tag2`: `length` in metres (0: the distance
        between the two segments), `crossed` for a line with crossed ends (a phase reversal),
        `shunt1`, `shunt2` admittances across its ends (siemens).  Lines and networks given
        one after the other act together."""
        if not z0 > 0:
            raise ValueError("the characteristic impedance must be positive (crossed=True reverses the ends)")
        if length < 0:
            raise ValueError("the line length cannot be negative (0 takes the distance between the segments)")
        y1, y2 = complex(shunt1), complex(shunt2)
        self._control.append(_card("TL", [tag1, segment1, tag2, segment2],
                                   [-z0 if crossed else z0, length, y1.real, y1.imag, y2.real, y2.imag]))
        return self

    def network(self, tag1: int, segment1: int, tag2: int, segment2: int, y11: complex, y12: complex,
                y22: complex) -> "Structure":
        """A two-port network between segment `segment1` of `tag1` and `segment2` of `tag2`,
        given by its short-circuit admittances y11, y12 (= y21), y22 (siemens)."""
        y = [complex(v) for v in (y11, y12, y22)]
        self._control.append(_card("NT", [tag1, segment1, tag2, segment2],
                                   [y[0].real, y[0].imag, y[1].real, y[1].imag, y[2].real, y[2].imag]))
        return self

    def coupling(self, ports, voltage: complex = 1.0) -> "Structure":
        """The coupling (isolation) between two to five ports, each (tag, segment): the
        ports are named on CP cards and each is then driven in turn by a voltage source
        and solved, as the coupling calculation needs."""
        ports = [(int(t), int(m)) for t, m in ports]
        if not 2 <= len(ports) <= 5:
            raise ValueError("the coupling calculation takes two to five ports")
        for k in range(0, len(ports), 2):
            pair = ports[k:k + 2]
            self._control.append(_card("CP", [*pair[0], *(pair[1] if len(pair) > 1 else (0, 0))]))
        v = complex(voltage)
        for tag, segment in ports:
            self._control.append(_card("EX", [0, tag, segment, 0], [v.real, v.imag]))
            self._control.append(_card("XQ", [0]))
        self._has_execute = True
        return self

    def plane_wave(self, theta: float, phi: float, eta: float = 0.0) -> "Structure":
        """A linearly polarized incident plane wave from (theta, phi), polarization angle eta."""
        self._control.append(_card("EX", [1, 1, 1, 0], [theta, phi, eta]))
        return self

    def pattern(self, ntheta: int, nphi: int, theta0: float = 0.0, phi0: float = 0.0,
                dtheta: float = 0.0, dphi: float = 0.0, average: bool = False) -> "Structure":
        """Radiation pattern over ntheta x nphi directions (gains in dBi); with `average`
        the average gain over the grid is reported too."""
        self._control.append(_card("RP", [0, ntheta, nphi, 1000 + (1 if average else 0)],
                                   [theta0, phi0, dtheta, dphi]))
        self._has_execute = True
        return self

    def near_field(self, electric: bool, counts, start, step) -> "Structure":
        """Near E (or H) field on a rectangular grid: counts (nx, ny, nz), first point and steps (m)."""
        nx, ny, nz = (int(v) for v in counts)
        self._control.append(_card("NE" if electric else "NH", [0, nx, ny, nz],
                                   [*_triple(start, "start"), *_triple(step, "step")]))
        self._has_execute = True
        return self

    def execute(self) -> "Structure":
        """Solves at every frequency with no pattern (currents and impedances only)."""
        self._control.append(_card("XQ", [0]))
        self._has_execute = True
        return self

    # -- symbols ----------------------------------------------------------
    def symbols(self, **definitions: float | str) -> "Structure":
        """An SY card: each keyword names a symbol with its value or an
        expression of earlier symbols (`s.symbols(WL=1.0, LEN="0.48*WL")`).
        From then on a field of any card may be given as an expression
        string (`s.wire(1, 21, (0, 0, "-LEN/2"), (0, 0, "LEN/2"), 0.001)`);
        `zuv2d.run(..., set={"LEN": 0.5})` replaces a definition."""
        if not definitions:
            raise ValueError("an SY card defines at least one symbol")
        parts = []
        for name, value in definitions.items():
            if not name.isidentifier():
                raise ValueError(f"{name!r} is not a symbol name")
            parts.append(f"{name}={_num(value, None)}")
        line = "SY " + ", ".join(parts)
        # with the geometry cards, so that every control card comes after it
        self._geometry.append(line)
        return self

    # -- output -----------------------------------------------------------
    def segment_count(self) -> int:
        return sum(p.segments for p in self._parts)

    def patch_count(self) -> int:
        return sum(p.patches for p in self._parts)

    def deck(self) -> str:
        """The deck text: comment, table sizes, geometry, controls, end."""
        if not self._parts:
            raise ValueError("the structure is empty")
        lines = []
        # one comment card per line of the comment, the last one CE
        texts = [t.strip() for t in self.comment.strip().splitlines()] or [""]
        for k, text in enumerate(texts):
            card = "CE " if k == len(texts) - 1 else "CM "
            lines.append((card + text)[:_CARD_COLUMNS].rstrip())
        lines.append(f"SZ {self.segment_count()} {self.patch_count()}")
        lines += self._geometry
        lines.append(_card("GE", [self._ground_plane]))
        lines += self._control
        if not self._has_execute:
            lines.append(_card("XQ", [0]))
        lines.append("EN")
        return "\n".join(lines) + "\n"

    def save(self, path) -> None:
        """Writes the deck (every line, the last one too, ends with a newline)."""
        text = self.deck()
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text if text.endswith("\n") else text + "\n")

    def run(self, threads: int | None = None, ground_grid: str = "file", set: dict[str, float] | None = None):
        """Runs the deck (see `zuv2d.run`; `set` replaces symbol definitions)."""
        from . import run
        return run(self.deck(), threads=threads, ground_grid=ground_grid, set=set)

    # -- helpers ----------------------------------------------------------
    @staticmethod
    def _check_segments(n: int) -> None:
        if int(n) < 1:
            raise ValueError("a wire has at least one segment")

    def _multiply(self, copies: int, tag_increment: int) -> None:
        base = list(self._parts)
        for k in range(1, copies):
            self._parts += [_Part(p.tag + k * tag_increment if p.tag else 0, p.segments, p.patches) for p in base]
