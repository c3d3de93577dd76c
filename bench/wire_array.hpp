// The structure the benchmarks time: parallel half-wave dipoles along z, 25
// segments each (segment length 0.02 wavelength, radius 0.001 wavelength),
// spaced half a wavelength along x.  Everything is in wavelengths, as the
// fill expects.
#pragma once

#include <sstream>
#include <string>

#include "driver/allocate.hpp"
#include "matrix/cmset.hpp"
#include "shared/run.hpp"
#include "solver/symsol.hpp"

namespace zuv::bench {

constexpr int kSegsPerWire = 25;
constexpr double kSegLen = 0.02, kRadius = 0.001, kSpacing = 0.5;

// A run on throw-away streams, sized for nseg segments, holding the wire
// array in its segment table.
struct WireArray {
    std::istringstream deck;
    std::ostringstream report, console;
    Run run{deck, report, console};

    explicit WireArray(int nseg) {
        driver::allocate(run, nseg, 0);
        Data& d = run.data;
        d.NSEG = d.NSEGCELL = nseg;
        d.NPAT = d.NPATCELL = 0;
        d.WAVELEN = 1.0;
        for (int i = 1; i <= nseg; ++i) {
            const int wire = (i - 1) / kSegsPerWire, k = (i - 1) % kSegsPerWire;
            const double x = wire * kSpacing;
            const double z1 = -0.5 * kSegsPerWire * kSegLen + k * kSegLen, z2 = z1 + kSegLen;
            d.X(i) = x;
            d.Y(i) = 0.0;
            d.Z(i) = 0.5 * (z1 + z2);
            d.X2(i) = x;
            d.Y2(i) = 0.0;
            d.Z2(i) = z2;
            d.SI(i) = z2 - z1;
            d.BI(i) = kRadius;
            d.CAB(i) = 0.0;
            d.SAB(i) = 0.0;
            run.angl.SALP(i) = 1.0f;
            d.ITAG(i) = wire + 1;
            d.ICON1(i) = k == 0 ? 0 : i - 1;
            d.ICON2(i) = k == kSegsPerWire - 1 ? 0 : i + 1;
            d.ICONX(i) = 0;
        }
        run.prog.NEQ = run.prog.NEQCELL = nseg;
        solver::fblock(run, nseg, nseg, d.IRESRV, 0, 0);
    }
};

// The same array with the matrix store cut so that the matrix goes to
// eight column blocks on scratch files (two blocks in memory at a time: a
// quarter of the matrix), filled once (the blocks on unit 11).
struct FileArray : WireArray {
    explicit FileArray(int nseg) : WireArray(nseg) {
        const int cols = (nseg + 7) / 8;
        solver::fblock(run, nseg, nseg, 2L * cols * nseg, 0, 0);
        matrix::cmset(run, 1.0, 0);
    }
};

// The same array as a deck (lengths in metres at 299.8 MHz, a wavelength of
// 1 m), fed on the middle segment of the first dipole.
inline std::string wire_array_deck(int nseg) {
    std::ostringstream d;
    d << "CM WIRE ARRAY\nCE\nSZ " << nseg << " 0\n";
    for (int w = 0; w * kSegsPerWire < nseg; ++w)
        d << "GW " << w + 1 << " " << kSegsPerWire << " " << w * kSpacing << " 0 " << -0.5 * kSegsPerWire * kSegLen
          << " " << w * kSpacing << " 0 " << 0.5 * kSegsPerWire * kSegLen << " " << kRadius << "\n";
    d << "GE 0\nFR 0 1 0 0 299.8\nEX 0 1 13 0 1\nXQ\nEN\n";
    return d.str();
}

}  // namespace zuv::bench
