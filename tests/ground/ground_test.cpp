// The ground model: reflection coefficients against the textbook limits of a
// half-space, and the surface impedance seen at a specular point with a
// radial-wire screen.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ground/ground.hpp"

namespace {

using zuv::cplx;
namespace gr = zuv::ground;

gr::Fresnel at_angle(cplx eps, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    return gr::fresnel(1.0 / std::sqrt(eps), c, s * s);
}

TEST(Fresnel, LimitsOfTheHalfSpace) {
    struct Case {
        const char* what;
        cplx eps;
        double theta;
        cplx rv, rh;
    };
    const double brewster = std::atan(std::sqrt(9.0));
    const Case cases[] = {
        // the air below the air reflects nothing, at any angle
        {"no contrast, normal", {1.0, 0.0}, 0.0, {0.0, 0.0}, {0.0, 0.0}},
        {"no contrast, oblique", {1.0, 0.0}, 1.2, {0.0, 0.0}, {0.0, 0.0}},
        // normal incidence: both polarisations see (n - 1)/(n + 1), with the
        // sign of the magnetic-field ratio for rv and of the electric for rh
        {"normal incidence", {9.0, 0.0}, 0.0, {0.5, 0.0}, {-0.5, 0.0}},
        // at Brewster's angle the vertical polarisation is not reflected
        {"Brewster angle", {9.0, 0.0}, brewster, {0.0, 0.0}, {-0.8, 0.0}},
        // a nearly perfect conductor: rv -> 1, rh -> -1
        {"good conductor", {10.0, -1.0e12}, 0.7, {1.0, 0.0}, {-1.0, 0.0}},
    };
    for (const Case& c : cases) {
        const gr::Fresnel f = at_angle(c.eps, c.theta);
        EXPECT_NEAR(std::abs(f.rv - c.rv), 0.0, 1e-5) << c.what << " rv " << f.rv;
        EXPECT_NEAR(std::abs(f.rh - c.rh), 0.0, 1e-5) << c.what << " rh " << f.rh;
    }
    // Grazing incidence reflects both polarisations completely, with rh = -1
    // and rv = -1 (the vertical ratio changes sign through Brewster's angle).
    const gr::Fresnel g = at_angle({15.0, -3.0}, 0.5 * M_PI - 1e-9);
    EXPECT_NEAR(std::abs(g.rh + 1.0), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(g.rv + 1.0), 0.0, 1e-6);
}

TEST(Fresnel, LossyGroundConservesOrLosesPower) {
    // |R| <= 1 for a passive ground at every angle and both polarisations.
    for (double t = 0.0; t < 1.57; t += 0.05) {
        const gr::Fresnel f = at_angle({4.0, -20.0}, t);
        EXPECT_LE(std::abs(f.rv), 1.0) << t;
        EXPECT_LE(std::abs(f.rh), 1.0) << t;
    }
}

TEST(GroundModel, SpecularImpedanceUnderARadialScreen) {
    zuv::Gnd g;
    zuv::Gwav gw;
    g.GNDTYPE = 0;
    g.NIMAGE = 2;
    g.NRADIAL = 100;
    const double lambda = 10.0;
    gr::setup(g, gw, gr::permittivity(10.0, 0.01, lambda), lambda, 5.0, 0.001);
    EXPECT_DOUBLE_EQ(g.SCRLEN, 0.5);
    EXPECT_DOUBLE_EQ(g.SCRT2, 100 * 0.0001);
    EXPECT_EQ(g.FRATIO, cplx(1.0, 0.0));
    EXPECT_EQ(gw.GWU, g.ZSURF);
    // Source and observation point at the same height: the specular point
    // is midway, at 0.2 from the screen centre, inside the screen: the wire
    // grid (inductive, small) in parallel with the ground.
    const cplx under = gr::specular_impedance(g, 0.4, 0.0, 0.1, 0.0, 0.0, 0.1);
    const double rho = std::sqrt(0.2 * 0.2 + g.SCRT2 * g.SCRT2);
    const cplx zgrid = cplx(0.0, 2367.067 / 100) * rho * std::log(rho / g.SCRT2) / gr::kEta;
    EXPECT_NEAR(std::abs(under - zgrid * g.ZSURF / (zgrid + g.ZSURF)), 0.0, 1e-12);
    EXPECT_LT(std::abs(under), std::abs(g.ZSURF));
    // Beyond the screen, and with both points on the ground: the ground's own.
    EXPECT_EQ(gr::specular_impedance(g, 2.0, 0.0, 0.1, 0.0, 0.0, 0.1), g.ZSURF);
    EXPECT_EQ(gr::specular_impedance(g, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0), g.ZSURF);
    // Without wires there is no screen.
    g.NRADIAL = 0;
    EXPECT_EQ(gr::specular_impedance(g, 0.4, 0.0, 0.1, 0.0, 0.0, 0.1), g.ZSURF);
}

TEST(GroundModel, SommerfeldImageRatio) {
    zuv::Gnd g;
    zuv::Gwav gw;
    g.GNDTYPE = 2;
    g.NIMAGE = 2;
    const cplx eps = gr::permittivity(13.0, 0.005, 20.0);
    EXPECT_EQ(eps, cplx(13.0, -0.005 * 20.0 * static_cast<double>(59.96f)));
    gr::setup(g, gw, eps, 20.0, 0.0, 0.0);
    EXPECT_NEAR(std::abs(g.FRATIO - (eps - 1.0) / (eps + 1.0)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(g.ZSURF * g.ZSURF * eps - 1.0), 0.0, 1e-14);
}

}  // namespace
