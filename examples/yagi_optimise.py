#!/usr/bin/env python3
"""Optimise a three-element Yagi for forward gain, keeping a front-to-back floor.

The antenna: a reflector, a driven element fed at its centre and a director,
all parallel to z, spaced along x, for 300 MHz (1 m wavelength), aluminium
tube of 3 mm radius.  The variables are the half-lengths of the three
elements and the two spacings.  Forward is +x (theta 90, phi 0), back is -x.

The objective is the forward gain in dBi, with penalties where the
front-to-back ratio falls below its floor or the SWR on a 50-ohm line rises
above 2 (a Yagi tuned for gain alone ends superdirective, with a feed
resistance of a few ohms that no real feed can use).  scipy's Nelder-Mead
walks the five variables; each evaluation is one run of the engine on one
thread (a few milliseconds for 33 segments).

    PYTHONPATH=build/python python3 examples/yagi_optimise.py [--floor 15] [--deck best.deck]

The final design is printed and written as a deck, so
`zuv2d best.deck best.out` reproduces the printed gain.
"""

import argparse
import sys

# zuv2d first: under an interpreter without numpy of its own it makes the
# numpy (and the scipy beside it) it was built against importable
import zuv2d

import numpy as np
from scipy.optimize import minimize

FREQ_MHZ = 300.0
RADIUS = 0.003
SEGMENTS = 11
# start: the textbook proportions (reflector 5 % long, director 5 % short)
START = np.array([0.26, 0.24, 0.225, 0.2, 0.15])  # reflector, driven, director half-lengths; two spacings
NAMES = ("reflector half-length", "driven half-length", "director half-length",
         "reflector spacing", "director spacing")


def structure(v) -> zuv2d.Structure:
    hr, hd, hf, sr, sf = (float(x) for x in v)
    s = zuv2d.Structure("three-element Yagi for 300 MHz")
    s.wire(1, SEGMENTS, (-sr, 0, -hr), (-sr, 0, hr), RADIUS)
    s.wire(2, SEGMENTS, (0, 0, -hd), (0, 0, hd), RADIUS)
    s.wire(3, SEGMENTS, (sf, 0, -hf), (sf, 0, hf), RADIUS)
    s.voltage_source(2, SEGMENTS // 2 + 1)
    s.frequency(FREQ_MHZ)
    # forward (phi 0) and back (phi 180) in the horizontal plane
    s.pattern(1, 2, theta0=90, phi0=0, dphi=180)
    return s


def evaluate(v):
    """(forward gain dBi, front-to-back dB, input impedance) of a design."""
    f = structure(v).run(threads=1).frequencies[0]
    g = f.patterns[0].gain_total
    return float(g[0]), float(g[0] - g[1]), complex(f.impedance[0])


def swr(z: complex, z0: float = 50.0) -> float:
    rho = abs((z - z0) / (z + z0))
    return (1 + rho) / (1 - rho) if rho < 1 else float("inf")


def feasible(v) -> bool:
    hr, hd, hf, sr, sf = v
    return min(v) > 0.02 and max(hr, hd, hf) < 0.5 and sr > 2 * RADIUS * 10 and sf > 2 * RADIUS * 10


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--floor", type=float, default=15.0, help="front-to-back floor, dB (default 15)")
    ap.add_argument("--swr", type=float, default=2.0, help="SWR ceiling on 50 ohms (default 2)")
    ap.add_argument("--maxiter", type=int, default=300, help="iterations of the optimiser (default 300)")
    ap.add_argument("--deck", default="yagi_best.deck", help="file for the final design's deck")
    args = ap.parse_args(argv)

    best = {"gain": -np.inf}

    def cost(v):
        if not feasible(v):
            return 1e3
        gain, fb, z = evaluate(v)
        penalty = max(0.0, args.floor - fb) + 5.0 * max(0.0, swr(z) - args.swr)
        c = -gain + 2.0 * penalty
        if penalty == 0.0 and gain > best["gain"]:
            shown = gain > best["gain"] + 0.005
            best.update(gain=gain, fb=fb, z=z, v=np.array(v))
            if shown:
                print(f"  gain {gain:6.2f} dBi  F/B {fb:6.2f} dB  SWR {swr(z):5.2f}  "
                      + " ".join(f"{x:.4f}" for x in v))
        return c

    g0, fb0, z0 = evaluate(START)
    print(f"start: gain {g0:.2f} dBi, F/B {fb0:.2f} dB, Z {z0.real:.2f}{z0.imag:+.2f}j ohm")
    print("path (each better feasible design):")
    minimize(cost, START, method="Nelder-Mead",
             options={"maxiter": args.maxiter, "xatol": 1e-4, "fatol": 1e-4, "initial_simplex": None})
    if "v" not in best:
        print(f"no design met the front-to-back floor of {args.floor} dB and the SWR ceiling of {args.swr}",
              file=sys.stderr)
        return 1
    v = best["v"]
    print("final design (metres):")
    for name, x in zip(NAMES, v):
        print(f"  {name:22s} {x:.4f}")
    print(f"forward gain {best['gain']:.2f} dBi, front-to-back {best['fb']:.2f} dB, "
          f"input impedance {best['z'].real:.2f}{best['z'].imag:+.2f}j ohm, SWR {swr(best['z']):.2f}")
    structure(v).save(args.deck)
    print(f"deck written to {args.deck}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
