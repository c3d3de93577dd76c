"""Result objects of a run, with numpy arrays.

Units: frequencies in MHz, lengths and positions in metres, currents in
amperes, voltages in volts, impedances in ohms, admittances in siemens,
powers in watts, efficiency in percent, angles in degrees, gains in dBi
(dB relative to an isotropic radiator; the report's floor of -999.99 where
there is no field), near fields in V/m (electric) or A/m (magnetic), far
fields as the report gives them (r E in volts without a range, E in V/m at
the range of the pattern request).  Arrays of per-item values are 1-D with
one element per port, segment, direction or grid point; positions and
vector fields are n x 3 (x, y, z components).  Segments are named as the
deck names them: `tag` and `segment` (the number within the tag), with
`absolute_segment` (the number the report prints in its tables) beside.
Frequencies are the deck's decimals (7.05, not 7.050000000000001).
"""

from __future__ import annotations

from dataclasses import dataclass, field
import re

import numpy as np

__all__ = ["Error", "Result", "Frequency", "Solution", "Ports", "Power", "Pattern", "Merit", "NearField", "Coupling"]


class Error(RuntimeError):
    """A deck the program refused, or a run that stopped on an error.

    `message` is what the program said (its console line, or the report's
    error lines); `card` and `line` name the card and its deck line where the
    program named them; `status` is the program's exit status; `report` the
    report text written up to the stop (None when the run wrote its report
    to a file or handed it to a callable).
    """

    def __init__(self, message: str, status: int, report: str | None, card: str | None = None,
                 line: int | None = None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.report = report
        self.card = card
        self.line = line

    def __str__(self) -> str:
        where = []
        if self.line is not None:
            where.append(f"deck line {self.line}")
        if self.card:
            where.append(f"card {self.card}")
        return f"{', '.join(where)}: {self.message}" if where else self.message


@dataclass
class Ports:
    """A port table: one element per source (or network connection point)."""
    kind: list
    tag: np.ndarray
    segment: np.ndarray           # number within the tag
    absolute_segment: np.ndarray  # number in the whole structure
    voltage: np.ndarray
    current: np.ndarray
    impedance: np.ndarray
    admittance: np.ndarray
    power: np.ndarray

    def __len__(self) -> int:
        return len(self.kind)


@dataclass
class Power:
    input: float
    radiated: float
    structure_loss: float
    network_loss: float
    efficiency: float


@dataclass
class Solution:
    """The currents of one excitation and what follows from them."""
    excitation: int
    theta: float
    phi: float
    ports: Ports
    network_ports: Ports
    segment: np.ndarray           # segment numbers within their tags (1-based)
    absolute_segment: np.ndarray  # segment numbers in the whole structure (1-based)
    tag: np.ndarray
    centre: np.ndarray       # n x 3, metres
    length: np.ndarray       # metres
    current: np.ndarray      # amperes at the segment centres
    patch: np.ndarray        # patch numbers (1-based)
    patch_centre: np.ndarray  # n x 3, metres
    patch_current: np.ndarray  # n x 3, surface current density A/m
    power: Power | None


@dataclass
class Merit:
    """The figures of merit of a pattern.

    `gain` (dBi; directive when the pattern asked for directive gains) is the
    largest total gain, at (`theta`, `phi`) degrees, phi in [0, 360).
    `front_to_back` (dB): the gain less the gain in the opposite direction
    (over a ground: the same elevation on the other side); `front_to_rear`
    (dB): less the largest gain over the rear half.  `beamwidth_azimuth` and
    `beamwidth_elevation` (degrees): between the half-power points of the
    cuts through the maximum across phi and across theta.
    `radiation_efficiency` (a fraction): the part of the input power in the
    far field, from a pattern over the whole sphere (the upper half over a
    ground); over a lossy ground it is lower than the structure efficiency
    of the power budget by what the ground absorbs.  Figures the pattern
    does not hold are None.
    """
    gain: float
    theta: float
    phi: float
    front_to_back: float | None
    front_to_rear: float | None
    beamwidth_azimuth: float | None
    beamwidth_elevation: float | None
    radiation_efficiency: float | None


@dataclass
class Pattern:
    """One radiation pattern request: one element per direction, theta fastest."""
    merit: Merit | None  # None for fields near the ground, cross sections, no field
    mode: int
    directive: bool
    vertical_axes: bool
    range: float
    n_theta: int
    n_phi: int
    theta: np.ndarray
    phi: np.ndarray
    gain_major: np.ndarray
    gain_minor: np.ndarray
    gain_vertical: np.ndarray
    gain_horizontal: np.ndarray
    gain_total: np.ndarray
    axial_ratio: np.ndarray
    tilt: np.ndarray
    sense: list
    e_theta: np.ndarray
    e_phi: np.ndarray
    ground_wave_position: np.ndarray  # mode 1: rho (m), phi (deg), z (m)
    ground_wave_field: np.ndarray     # mode 1: E theta, E phi, E radial (V/m)
    average_gain: float | None
    solid_angle: float

    def grid(self, values: np.ndarray) -> np.ndarray:
        """`values` (one per direction) as an (n_phi, n_theta) array.  Over a
        ground the directions below it are left out, so the grid then holds
        fewer theta values than the request (the same at every phi)."""
        values = np.asarray(values)
        n = values.shape[0]
        if self.n_phi < 1 or n == 0 or n % self.n_phi or n // self.n_phi > self.n_theta:
            raise ValueError("the pattern does not hold a grid of theta by phi")
        return values.reshape(self.n_phi, n // self.n_phi)

    def max_gain(self) -> tuple[float, float, float]:
        """(gain in dBi, theta, phi) of the largest total gain."""
        i = int(np.argmax(self.gain_total))
        return float(self.gain_total[i]), float(self.theta[i]), float(self.phi[i])


@dataclass
class NearField:
    magnetic: bool
    position: np.ndarray  # n x 3, metres
    field: np.ndarray     # n x 3 complex, V/m or A/m


@dataclass
class Coupling:
    tag: np.ndarray
    segment: np.ndarray           # number within the tag, as on the CP card
    absolute_segment: np.ndarray  # number in the whole structure
    y: np.ndarray   # short-circuit admittance matrix, siemens: y[q, p] current at q per volt at p
    pairs: list     # dicts: i, j (1-based), valid, factor, gain_db, z_load, z_in


@dataclass
class Frequency:
    """Everything computed at one frequency."""
    structure: int
    frequency_mhz: float
    wavelength: float  # metres
    solutions: list
    patterns: list
    near_fields: list
    couplings: list

    @property
    def ports(self) -> Ports | None:
        """The port table of the first solution (the sources), if any."""
        return self.solutions[0].ports if self.solutions else None

    @property
    def merit(self) -> Merit | None:
        """The figures of the pattern with the largest gain at this frequency, if any."""
        found = [p.merit for p in self.patterns if p.merit is not None]
        return max(found, key=lambda m: m.gain) if found else None

    @property
    def impedance(self) -> np.ndarray:
        """Input impedances of the sources of the first solution (ohms)."""
        p = self.ports
        return p.impedance if p is not None else np.zeros(0, complex)


@dataclass
class Result:
    """What a run computed: the report text (None when it went to a file or a
    callable) and, per frequency, the records."""
    report: str | None
    console: str
    comments: list  # the comment cards of the deck's first structure
    warnings: list  # the model checks' warnings, one line each
    status: int
    frequencies: list = field(default_factory=list)

    def impedance_sweep(self, port: int = 0) -> tuple[np.ndarray, np.ndarray]:
        """(frequencies in MHz, input impedance in ohms) of source `port` over the run,
        one point per frequency (a frequency computed again keeps its first)."""
        f, z = [], []
        for fr in self.frequencies:
            if fr.ports is not None and len(fr.ports) > port and fr.frequency_mhz not in f:
                f.append(fr.frequency_mhz)
                z.append(fr.ports.impedance[port])
        return np.array(f), np.array(z, dtype=complex)


def _ports(d) -> Ports:
    return Ports(**d)


def _solution(d, wavelength: float) -> Solution:
    d = dict(d)
    d["ports"] = _ports(d["ports"])
    d["network_ports"] = _ports(d["network_ports"])
    # The run keeps the structure in wavelengths; users get metres.
    for key in ("centre", "length", "patch_centre"):
        d[key] = np.asarray(d[key]) * wavelength
    d["power"] = Power(**d["power"]) if d["power"] is not None else None
    return Solution(**d)


def _pattern(d) -> Pattern:
    d = dict(d)
    for key in ("theta0", "d_theta", "phi0", "d_phi"):
        d.pop(key)
    d["merit"] = Merit(**d["merit"]) if d["merit"] is not None else None
    return Pattern(**d)


def _frequency(d) -> Frequency:
    w = d["wavelength"]
    return Frequency(structure=d["structure"], frequency_mhz=d["mhz"], wavelength=w,
                     solutions=[_solution(s, w) for s in d["solutions"]],
                     patterns=[_pattern(p) for p in d["patterns"]],
                     near_fields=[NearField(**n) for n in d["near_fields"]],
                     couplings=[Coupling(**c) for c in d["couplings"]])


# Every stop writes one line naming where the deck stood and why:
# "zuv2d: deck line N, card XX: reason".
_STOP = re.compile(r"^zuv2d: deck line (\d+), card (\S+): (.*)$", re.MULTILINE)
_STOP_ANY = re.compile(r"^zuv2d: [^:]*: (.*)$", re.MULTILINE)


def _error_from_raw(raw) -> Error:
    card = line = None
    m = _STOP.search(raw.errors)
    if m:
        line, card, message = int(m.group(1)), m.group(2), m.group(3).strip()
    else:
        m = _STOP_ANY.search(raw.errors)
        message = m.group(1).strip() if m else raw.console.strip()
    if not message and raw.report is not None:
        tail = [ln.strip() for ln in raw.report.splitlines() if ln.strip()]
        message = "\n".join(tail[-3:])
    return Error(message or f"the run stopped with status {raw.status}", raw.status, raw.report, card, line)


def _result_from_raw(raw) -> Result:
    if raw.status != 0:
        raise _error_from_raw(raw)
    return Result(report=raw.report, console=raw.console, comments=list(raw.comments), warnings=list(raw.warnings),
                  status=raw.status,
                  frequencies=[_frequency(f) for f in raw.frequencies])
