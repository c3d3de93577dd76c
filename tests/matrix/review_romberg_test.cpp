// The variable-step Romberg integrator on integrands whose last step is cut
// short at the end of the range and must then be refined.
//
// A narrow peak near the start makes the integrator shrink its step; past the
// peak the steps grow again (halving the step count), so that a step can
// overrun the end and be cut to the remaining length.  A second, wider peak
// just beyond the end makes that cut step fail the convergence test.  The
// refinement reuses the cut step's midpoint and quarter point as the end and
// midpoint of the halved step; were the refined length taken as range / count
// instead, those reused samples would sit at the wrong abscissae and the
// integral would be off by up to about 1e-4 relative for these integrands.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "matrix/romberg.hpp"

namespace zuv::matrix {
namespace {

struct PeakCase {
    double c1, w1;  // narrow peak inside the range
    double c2, w2;  // wider peak just past its end
};

TEST(RombergReview, CutEndStepIsRefinedOnTheRightAbscissae) {
    const PeakCase cases[] = {
        {1.0 / 15.0, 1e-3, 1.006, 0.03},
        {1.0 / 15.0, 1e-3, 1.008, 0.03},
        {1.0 / 30.0, 1e-3, 1.008, 0.01},
        {1.0 / 30.0, 1e-3, 1.086, 0.03},
    };
    for (const PeakCase& c : cases) {
        auto lorentz = [](double x, double x0, double w) { return w / ((x - x0) * (x - x0) + w * w); };
        auto f = [&](double x) {
            return std::complex<double>(lorentz(x, c.c1, c.w1) + lorentz(x, c.c2, c.w2),
                                        -2.0 * lorentz(x, c.c2, c.w2));
        };
        // Integral of w / ((x - x0)^2 + w^2) from 0 to 1.
        auto exact = [](double x0, double w) { return std::atan((1.0 - x0) / w) + std::atan(x0 / w); };
        const double er = exact(c.c1, c.w1) + exact(c.c2, c.w2);
        const double ei = -2.0 * exact(c.c2, c.w2);
        std::vector<double> steplim;
        double sr = 0, si = 0;
        romberg(0.0, 1.0, f, sr, si, steplim);
        EXPECT_TRUE(steplim.empty());
        // Each step converges to 1e-4 relative; the sum is far better.
        EXPECT_LT(std::fabs(sr - er), 1e-5 * std::fabs(er)) << c.c1 << " " << c.c2 << " " << c.w2;
        EXPECT_LT(std::fabs(si - ei), 1e-5 * std::fabs(er)) << c.c1 << " " << c.c2 << " " << c.w2;
    }
}

}  // namespace
}  // namespace zuv::matrix
