#!/usr/bin/env python3
"""Plot the elevation pattern of a deck's first radiation pattern request.

    PYTHONPATH=build/python python3 examples/plot_pattern.py examples/dipole.deck [pattern.png]

Uses matplotlib when it is installed (Debian python3-matplotlib); without it
the pattern is printed as a table instead.
"""

import sys

import numpy as np

import zuv2d


def main(argv) -> int:
    if len(argv) < 2:
        print(__doc__)
        return 64
    result = zuv2d.run(open(argv[1]).read())
    found = [(f, p) for f in result.frequencies for p in f.patterns if len(p.theta)]
    if not found:
        print("the deck computes no radiation pattern", file=sys.stderr)
        return 1
    freq, pat = found[0]
    cut = pat.phi == pat.phi[0]
    theta, gain = pat.theta[cut], pat.gain_total[cut]
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print(f"{freq.frequency_mhz:.3f} MHz, phi = {pat.phi[0]:.1f} deg (matplotlib not installed)")
        for t, g in zip(theta, gain):
            print(f"  theta {t:7.2f}  gain {g:8.2f} dBi")
        return 0
    floor = max(gain.max() - 40.0, -40.0)
    ax = plt.subplot(projection="polar")
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(-1)
    ax.plot(np.radians(theta), np.maximum(gain, floor) - floor)
    ticks = np.arange(0, gain.max() - floor + 1, 10)
    ax.set_yticks(ticks, [f"{t + floor:.0f}" for t in ticks])
    ax.set_title(f"total gain, dBi, {freq.frequency_mhz:.3f} MHz, phi = {pat.phi[0]:.0f} deg")
    out = argv[2] if len(argv) > 2 else "pattern.png"
    plt.savefig(out, dpi=120)
    print(f"written {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
