#!/usr/bin/env python3
"""Plot a cut through the maximum of a deck's first radiation pattern.

    PYTHONPATH=build/python python3 examples/plot_pattern.py examples/dipole.deck [pattern.png]

The cut is the elevation cut through the maximum (theta across the
azimuth of the maximum and the opposite azimuth) when the pattern holds one,
else the azimuth cut at the maximum's theta; the script says which it plots,
with the figures of merit of the pattern, and refuses a pattern that holds
no cut (fewer than three directions in either) or holds no gains (fields
near the ground).  Uses matplotlib when it is installed (Debian
python3-matplotlib); without it the cut is printed as a table instead.
"""

import sys

# zuv2d first: under an interpreter without numpy of its own it makes the
# numpy it was built against importable
import zuv2d

import numpy as np


def same_angle(a, b):
    return np.abs((np.asarray(a) - b + 180.0) % 360.0 - 180.0) < 1e-6


def choose_cut(pat):
    """(kind, angles in degrees, gains, description) of the cut to plot, or None."""
    m = pat.merit
    if m is None:
        return None
    # elevation cut: theta at the maximum's azimuth, the opposite azimuth drawn at negative theta
    front, back = same_angle(pat.phi, m.phi), same_angle(pat.phi, m.phi + 180.0)
    angle = np.concatenate([pat.theta[front], -pat.theta[back]])
    gain = np.concatenate([pat.gain_total[front], pat.gain_total[back]])
    angle, keep = np.unique(angle, return_index=True)
    if len(angle) >= 3:
        text = f"elevation cut through the maximum: phi = {m.phi:g} deg"
        if back.any():
            text += f" (right) and {(m.phi + 180.0) % 360.0:g} deg (left)"
        return "theta", angle, gain[keep], text
    ring = np.abs(pat.theta - m.theta) < 1e-6
    angle, keep = np.unique(pat.phi[ring] % 360.0, return_index=True)
    if len(angle) >= 3:
        return "phi", angle, pat.gain_total[ring][keep], f"azimuth cut at theta = {m.theta:g} deg"
    return None


def figures(m):
    def db(v):
        return "-" if v is None else f"{v:.2f} dB"

    def deg(v):
        return "-" if v is None else f"{v:.1f} deg"

    eff = "-" if m.radiation_efficiency is None else f"{100 * m.radiation_efficiency:.1f} %"
    return (f"maximum {m.gain:.2f} dBi at theta {m.theta:g}, phi {m.phi:g}; front/back {db(m.front_to_back)}, "
            f"front/rear {db(m.front_to_rear)}; beamwidths {deg(m.beamwidth_azimuth)} (azimuth), "
            f"{deg(m.beamwidth_elevation)} (elevation); radiation efficiency {eff}")


def main(argv) -> int:
    if len(argv) < 2:
        print(__doc__)
        return 64
    result = zuv2d.run(open(argv[1]).read())
    found = [(f, p) for f in result.frequencies for p in f.patterns]
    if not found:
        print("the deck computes no radiation pattern: nothing to plot", file=sys.stderr)
        return 1
    freq, pat = found[0]
    if pat.mode == 1 or pat.merit is None:
        print("the first pattern holds no gains (fields near the ground, or no field): nothing to plot",
              file=sys.stderr)
        return 1
    cut = choose_cut(pat)
    if cut is None:
        print(f"the first pattern ({len(pat.theta)} directions) holds fewer than three directions in any cut "
              "through its maximum: nothing to plot", file=sys.stderr)
        return 1
    kind, angle, gain, text = cut
    print(f"plotting the total gain of the first pattern at {freq.frequency_mhz:g} MHz, {text}")
    print(figures(pat.merit))
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(matplotlib not installed: the cut as a table)")
        for a, g in zip(angle, gain):
            print(f"  {kind} {a:8.2f}  gain {g:8.2f} dBi")
        return 0
    floor = max(gain.max() - 40.0, -40.0)
    ax = plt.subplot(projection="polar")
    ax.set_theta_zero_location("N" if kind == "theta" else "E")
    ax.set_theta_direction(-1 if kind == "theta" else 1)
    ax.plot(np.radians(angle), np.maximum(gain, floor) - floor)
    ticks = np.arange(0, gain.max() - floor + 1, 10)
    ax.set_yticks(ticks, [f"{t + floor:.0f}" for t in ticks])
    ax.set_title(f"total gain, dBi, {freq.frequency_mhz:g} MHz\n{text}", fontsize=9)
    out = argv[2] if len(argv) > 2 else "pattern.png"
    plt.savefig(out, dpi=120)
    print(f"written {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
