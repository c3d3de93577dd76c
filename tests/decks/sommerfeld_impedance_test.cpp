// Input impedances over a Sommerfeld ground against its limits: a ground
// that conducts ever better tends to the perfect ground, one whose
// dielectric constant tends to 1 to free space, and far above the ground the
// Sommerfeld solution and the reflection-coefficient approximation agree
// (they differ close to it).  The grid of each ground is made in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decks/deck_util.hpp"
#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"

namespace {

namespace fs = std::filesystem;
using Z = std::complex<double>;

// A wire of 21 segments fed on its middle one at 299.8 MHz (1 m = 1
// wavelength) over the ground of `gn`; for a GN 2 card the grid for
// (epsr, sigma) is written first.  Sets `skip` when the build has no
// Sommerfeld correction yet.
Z impedance(const std::string& wire, const std::string& gn, bool& skip, double epsr = 0.0, double sigma = 0.0) {
    if (gn.rfind("GN 2", 0) == 0) {
        zuv::Ggrid g;
        zuv::ground::make_grid(zuv::ground::permittivity(epsr, sigma, zuv::ground::wavelength_of(299.8)), g);
        std::ofstream f(zuv::ground::kGridFileName, std::ios::binary | std::ios::trunc);
        zuv::ground::write_grid(f, g);
    }
    const std::string deck = "CM dipole\nCE\nSZ 30 0\n" + wire + "\nGE 0\nFR 0 1 0 0 299.8\n" + gn +
                             "\nEX 0 1 11 0 1\nXQ\nEN\n";
    const zuv::test::DeckRun r = zuv::test::run_deck(deck);
    if (r.report.find("SOMMERFELD GROUND CORRECTION IS NOT AVAILABLE") != std::string::npos) {
        skip = true;
        return {};
    }
    EXPECT_EQ(r.status, 0) << r.console << r.report;
    const auto in = zuv::test::input_parameters(r.report);
    EXPECT_EQ(in.size(), 1u) << r.report;
    return in.empty() ? Z() : in[0].z;
}

std::string ground(double epsr, double sigma) {
    return "GN 2 0 0 0 " + std::to_string(epsr) + " " + std::to_string(sigma);
}

}  // namespace

// A vertical dipole of 0.2 wavelength, 0.05 wavelength above the ground.
TEST(SommerfeldImpedance, VerticalDipoleTendsToPerfectGroundAndToFreeSpace) {
    const zuv::test::InTempDir in("zuv_somz");
    const std::string wire = "GW 1 21 0 0 0.05 0 0 0.25 0.001";
    bool skip = false;
    impedance(wire, ground(10.0, 1.0), skip, 10.0, 1.0);
    if (skip) GTEST_SKIP() << "the Sommerfeld correction of the wire fields is not in this build";
    const Z zp = impedance(wire, "GN 1", skip);
    const Z zf = impedance(wire, "GN -1", skip);
    double last = 1e300;
    for (double sigma : {1.0, 1.0e4, 1.0e6}) {
        const double gap = std::abs(impedance(wire, ground(10.0, sigma), skip, 10.0, sigma) - zp);
        EXPECT_LT(gap, last) << "sigma " << sigma;
        last = gap;
    }
    EXPECT_LT(last, 2.0e-4 * std::abs(zp));
    last = 1e300;
    for (double epsr : {1.01, 1.000001}) {
        const double gap = std::abs(impedance(wire, ground(epsr, 0.0), skip, epsr, 0.0) - zf);
        EXPECT_LT(gap, last) << "epsr " << epsr;
        last = gap;
    }
    EXPECT_LT(last, 1.0e-5 * std::abs(zf));
}

// A horizontal half-wave dipole over an ordinary soil: at 3 wavelengths the
// two ground models agree to 0.1 %; at 0.1 wavelength they do not.
TEST(SommerfeldImpedance, HighHorizontalDipoleAgreesWithTheReflectionCoefficients) {
    const zuv::test::InTempDir in("zuv_somz");
    bool skip = false;
    auto wire = [](double h) {
        return "GW 1 21 -0.25 0 " + std::to_string(h) + " 0.25 0 " + std::to_string(h) + " 0.001";
    };
    const Z high = impedance(wire(3.0), ground(10.0, 0.01), skip, 10.0, 0.01);
    if (skip) GTEST_SKIP() << "the Sommerfeld correction of the wire fields is not in this build";
    const Z high_rc = impedance(wire(3.0), "GN 0 0 0 0 10 0.01", skip);
    EXPECT_LT(std::abs(high - high_rc), 1.0e-3 * std::abs(high_rc)) << high << " " << high_rc;
    const Z low = impedance(wire(0.1), ground(10.0, 0.01), skip, 10.0, 0.01);
    const Z low_rc = impedance(wire(0.1), "GN 0 0 0 0 10 0.01", skip);
    EXPECT_GT(std::abs(low - low_rc), 0.05 * std::abs(low_rc)) << low << " " << low_rc;
}
