// Networks and transmission lines, on small structures whose interaction
// matrix is written by hand (isolated segments, so each basis function
// lives on its own segment): the network solution is checked against
// circuit theory and against twin runs in which the same circuit is put
// into the matrix as segment loads.  Also the asymmetry measurement, the
// reuse of the factored network matrix, the reports and the error stops.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "matrix/basis.hpp"
#include "shared/fatal.hpp"
#include "solver/symsol.hpp"
#include "sources/network.hpp"
#include "structure_fixture.hpp"

namespace zuv::sources {
namespace {

constexpr double PI = 3.14159265358979323846;
using Matrix = std::function<cplx(int, int)>;

// A symmetric, well-conditioned interaction matrix with coupling between all
// segments.
cplx coupled(int i, int j) {
    if (i == j) return cplx(5.0 + 0.3 * i, 3.0 - 0.2 * i);
    const double d = std::abs(i - j);
    return cplx(0.8, -0.5) / (1.0 + d) + cplx(0.05 * (i + j), 0.0);
}

// n isolated segments of 0.1 wavelength, one wavelength apart, tag 1.
void hand_structure(Run& run, int n, double wavelen = 1.0) {
    std::vector<test::Seg> s;
    for (int i = 0; i < n; ++i) s.push_back({0, 0, 1.0 * i, 0, 0, 1, 0.1, 0.001, 1});
    test::build_structure(run, s, {}, wavelen);
}

// Value of basis function j at the centre of its segment (current per amplitude).
double centre_value(Run& run, int j) {
    Segj sj;
    matrix::tbf(run.data, run.rpt, sj, j, 1);
    return sj.BFA(sj.BFN) + sj.BFC(sj.BFN);
}

// Puts the matrix m (equation i, variable j) into the store, with the loads
// z(j) in ohms subtracted as the matrix fill does, and factors it.
void set_matrix(Run& run, const Matrix& m, const std::vector<cplx>& loads = {}) {
    const int n = run.prog.NEQ;
    solver::fblock(run, n, n, run.data.IRESRV, 0, 0);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            cplx v = m(i, j);
            if (i == j && static_cast<std::size_t>(j) <= loads.size())
                v -= centre_value(run, j) * loads[static_cast<std::size_t>(j - 1)] / run.data.SI(j);
            run.cmb.store->whole()(j, i) = v;  // stored transposed
        }
    }
    solver::factrs(run);
}

void add_source(Run& run, int seg, cplx v) {
    Vsorc& vs = run.vsorc;
    vs.NAPPSRC += 1;
    vs.APPSEG(vs.NAPPSRC) = seg;
    vs.APPVOLT(vs.NAPPSRC) = v;
}

// The excitation of the applied-field sources (as the excitation step forms it).
void excite_sources(Run& run) {
    for (int i = 1; i <= run.prog.NEQ; ++i) run.crnt.CUR(i) = cplx{};
    const Vsorc& vs = run.vsorc;
    for (int s = 1; s <= vs.NAPPSRC; ++s) {
        const int i = vs.APPSEG(s);
        run.crnt.CUR(i) = -vs.APPVOLT(s) / (run.data.SI(i) * run.data.WAVELEN);
    }
}

void add_network(Run& run, int type, int s1, int s2, const double p[6]) {
    Netcx& nx = run.netcx;
    const int j = ++nx.NNETWK;
    nx.NETTYPE(j) = type;
    nx.NETSEG1(j) = s1;
    nx.NETSEG2(j) = s2;
    nx.NETPAR1(j) = p[0], nx.NETPAR2(j) = p[1], nx.NETPAR3(j) = p[2];
    nx.NETPAR4(j) = p[3], nx.NETPAR5(j) = p[4], nx.NETPAR6(j) = p[5];
    nx.NETSOLVED = 0;
}

void add_nt(Run& run, int s1, int s2, cplx y11, cplx y12, cplx y22) {
    const double p[6] = {y11.real(), y11.imag(), y12.real(), y12.imag(), y22.real(), y22.imag()};
    add_network(run, 1, s1, s2, p);
}

// The nine numbers of a data line (tag, segment, then 9 E12.5 fields).
std::vector<double> data_values(const std::string& line) {
    std::vector<double> v;
    for (int k = 0; k < 9; ++k) v.push_back(std::stod(line.substr(12 + 12 * static_cast<std::size_t>(k), 12)));
    return v;
}

// Report lines that start with the given tag and segment fields.
std::vector<std::string> lines_for(const test::StringRun& sr, int tag, int seg) {
    char key[16];
    std::snprintf(key, sizeof key, " %5d %5d", tag, seg);
    std::vector<std::string> out;
    for (const std::string& l : test::report_lines(sr))
        if (l.rfind(key, 0) == 0) out.push_back(l);
    return out;
}

void expect_close(cplx a, cplx b, double tol, const std::string& what) {
    EXPECT_LE(std::abs(a - b), tol * std::abs(b) + 1e-300) << what << ": " << a << " vs " << b;
}

void expect_same_currents(const Run& a, const Run& b, double tol) {
    for (int i = 1; i <= a.prog.NEQ; ++i)
        expect_close(a.crnt.CUR(i), b.crnt.CUR(i), tol, "current of segment " + std::to_string(i));
}

TEST(Netwk, OnePortNetworksActAsSeriesLoads) {
    // A network port across the gap of a segment with Y11 = 1/Z (and no
    // transfer admittance) is the series load Z of that segment.
    const cplx za(50.0, 20.0), zb(10.0, -35.0), v(1.0, 0.5);
    test::StringRun net, ld;
    for (test::StringRun* sr : {&net, &ld}) {
        hand_structure(sr->run, 4);
        add_source(sr->run, 2, v);
    }
    set_matrix(net.run, coupled);
    set_matrix(ld.run, coupled, {za, 0.0, zb, 0.0});
    add_nt(net.run, 1, 3, 1.0 / za, 0.0, 1.0 / zb);
    excite_sources(net.run);
    excite_sources(ld.run);
    netwk(net.run);
    netwk(ld.run);

    expect_same_currents(net.run, ld.run, 1e-11);
    expect_close(net.run.netcx.ZINPUT, ld.run.netcx.ZINPUT, 1e-11, "input impedance");
    EXPECT_NEAR(net.run.netcx.PWRIN, ld.run.netcx.PWRIN, 1e-12 * std::abs(ld.run.netcx.PWRIN));
    // the networks absorb what the loads would dissipate
    const double i1 = std::abs(net.run.crnt.CUR(1)), i3 = std::abs(net.run.crnt.CUR(3));
    const double lost = 0.5 * za.real() * i1 * i1 + 0.5 * zb.real() * i3 * i3;
    EXPECT_NEAR(net.run.netcx.PWRNET, lost, 1e-10 * std::abs(lost));
    EXPECT_EQ(ld.run.netcx.PWRNET, 0.0);
    // at each connection point the structure sees V = -Z I
    for (auto [seg, z] : {std::pair{1, za}, std::pair{3, zb}}) {
        const auto lines = lines_for(net, 1, seg);
        ASSERT_EQ(lines.size(), 1u) << seg;
        const auto d = data_values(lines[0]);
        expect_close(cplx(d[4], d[5]), -z, 1e-5, "printed impedance");
    }
}

TEST(Netwk, SourceAtANetworkPortFeedsTheNetworkToo) {
    const cplx ya(0.004, 0.01), zb(30.0, 15.0), v(2.0, -1.0);
    test::StringRun net, ld;
    for (test::StringRun* sr : {&net, &ld}) {
        hand_structure(sr->run, 4);
        add_source(sr->run, 2, v);
    }
    set_matrix(net.run, coupled);
    set_matrix(ld.run, coupled, {0.0, 0.0, zb, 0.0});
    add_nt(net.run, 2, 3, ya, 0.0, 1.0 / zb);
    excite_sources(net.run);
    excite_sources(ld.run);
    netwk(net.run);
    netwk(ld.run);

    expect_same_currents(net.run, ld.run, 1e-11);
    // the source drives the structure and the shunt admittance in parallel
    expect_close(1.0 / net.run.netcx.ZINPUT, 1.0 / ld.run.netcx.ZINPUT + ya, 1e-11, "input admittance");
    const double pshunt = 0.5 * ya.real() * std::norm(v);
    EXPECT_NEAR(net.run.netcx.PWRIN, ld.run.netcx.PWRIN + pshunt, 1e-11 * std::abs(net.run.netcx.PWRIN));
    const double i3 = std::abs(net.run.crnt.CUR(3));
    EXPECT_NEAR(net.run.netcx.PWRNET, pshunt + 0.5 * zb.real() * i3 * i3, 1e-10 * std::abs(net.run.netcx.PWRNET));
    // both ports are listed among the connection points, the source one with its own voltage
    EXPECT_EQ(lines_for(net, 1, 3).size(), 1u);
    const auto src = lines_for(net, 1, 2);
    ASSERT_EQ(src.size(), 2u);  // connection point and antenna input
    const auto d = data_values(src[0]);
    EXPECT_NEAR(d[0], v.real(), 1e-5);
    EXPECT_NEAR(d[1], v.imag(), 1e-5);
}

TEST(Netwk, NetworkBetweenTwoSourcesOnlyAddsItsCurrents) {
    // With both ports driven the port voltages are known: the structure
    // currents are those without the network, and each source also feeds
    // I = Y V into the network.
    const cplx y11(0.01, 0.004), y12(-0.002, 0.003), y22(0.0, -0.006), v1(1.0, 0.2), v3(-0.5, 1.0);
    test::StringRun net, bare;
    for (test::StringRun* sr : {&net, &bare}) {
        hand_structure(sr->run, 3);
        add_source(sr->run, 1, v1);
        add_source(sr->run, 3, v3);
        set_matrix(sr->run, coupled);
    }
    add_nt(net.run, 1, 3, y11, y12, y22);
    excite_sources(net.run);
    excite_sources(bare.run);
    netwk(net.run);
    netwk(bare.run);
    EXPECT_EQ(net.run.netcx.NNETEQ, 0);
    EXPECT_EQ(net.run.netcx.NNETSRC, 2);
    expect_same_currents(net.run, bare.run, 1e-13);
    const auto src1 = lines_for(net, 1, 1), src3 = lines_for(net, 1, 3);
    ASSERT_EQ(src1.size(), 2u);  // connection point, antenna input
    ASSERT_EQ(src3.size(), 2u);
    const auto a1 = data_values(src1[1]), a3 = data_values(src3[1]);
    const cplx i1 = net.run.crnt.CUR(1) + y11 * v1 + y12 * v3, i3 = net.run.crnt.CUR(3) + y12 * v1 + y22 * v3;
    expect_close(cplx(a1[2], a1[3]), i1, 1e-5, "source 1 current");
    expect_close(cplx(a3[2], a3[3]), i3, 1e-5, "source 3 current");
    const double pnet = 0.5 * ((v1 * std::conj(y11 * v1 + y12 * v3)).real() + (v3 * std::conj(y12 * v1 + y22 * v3)).real());
    EXPECT_NEAR(net.run.netcx.PWRNET, pnet, 1e-12);
}

// Admittance parameters of a lossless line of impedance z0 and electrical
// length bl, with shunt admittances at its ends.
void line_y(double z0, double bl, cplx sh1, cplx sh2, cplx& y11, cplx& y12, cplx& y22) {
    y12 = cplx(0.0, 1.0 / (z0 * std::sin(bl)));
    y11 = sh1 - cplx(0.0, 1.0 / (z0 * std::tan(bl)));
    y22 = sh2 - cplx(0.0, 1.0 / (z0 * std::tan(bl)));
}

TEST(Netwk, LinesAreTheirAdmittanceNetworks) {
    const double z0 = 75.0, len = 0.6, wl = 2.0;  // 0.3 wavelength
    const cplx sh1(0.001, 0.002), sh2(0.0, -0.003);
    cplx y11, y12, y22;
    line_y(z0, 2.0 * PI * len / wl, sh1, sh2, y11, y12, y22);
    for (int type : {2, 3}) {
        test::StringRun tl, nt;
        for (test::StringRun* sr : {&tl, &nt}) {
            hand_structure(sr->run, 4, wl);
            add_source(sr->run, 2, 1.0);
            set_matrix(sr->run, coupled);
        }
        const double p[6] = {z0, len, sh1.real(), sh1.imag(), sh2.real(), sh2.imag()};
        add_network(tl.run, type, 1, 4, p);
        add_nt(nt.run, 1, 4, y11, type == 3 ? -y12 : y12, y22);  // a crossed line reverses Y12
        excite_sources(tl.run);
        excite_sources(nt.run);
        netwk(tl.run);
        netwk(nt.run);
        expect_same_currents(tl.run, nt.run, 1e-8);  // 2 pi is held to 10 digits
        EXPECT_NEAR(tl.run.netcx.PWRNET, nt.run.netcx.PWRNET, 1e-8 * std::abs(nt.run.netcx.PWRIN));
    }
}

TEST(Netwk, QuarterWaveLineInvertsTheImpedanceAtItsFarEnd) {
    // Segment 3 is decoupled from segments 1 and 2, so the line from the
    // source segment 2 to segment 3 is terminated by the driving-point
    // impedance Z3 of segment 3 and adds Z3 / Z0^2 to the input admittance.
    auto blocks = [](int i, int j) { return (i == 3) != (j == 3) ? cplx{} : coupled(i, j); };
    const double z0 = 100.0;
    auto solo = [&](int src, bool line) {
        test::StringRun sr;
        hand_structure(sr.run, 3);
        add_source(sr.run, src, 1.0);
        set_matrix(sr.run, blocks);
        if (line) {
            const double p[6] = {z0, 0.25, 0, 0, 0, 0};
            add_network(sr.run, 2, 2, 3, p);
        }
        excite_sources(sr.run);
        netwk(sr.run);
        return sr.run.netcx.ZINPUT;
    };
    const cplx z2 = solo(2, false), z3 = solo(3, false), zin = solo(2, true);
    expect_close(1.0 / zin, 1.0 / z2 + z3 / (z0 * z0), 1e-8, "input admittance");
}

TEST(Netwk, LinesOfWholeHalfWavesRepeatTheImpedanceAtTheirFarEnd) {
    // Lines of one, two and three half waves, straight and crossed, whose
    // sin bl is rounding alone (of order 1e-9): admittances of some 1e7 mhos,
    // and still the ideal transformer V2 = -+V1 that repeats the far-end
    // impedance Z3 at the input, to far more digits than the report prints.
    auto blocks = [](int i, int j) { return (i == 3) != (j == 3) ? cplx{} : coupled(i, j); };
    auto solo = [&](int src, int type, double len, cplx* v3 = nullptr) {
        test::StringRun sr;
        hand_structure(sr.run, 3);
        add_source(sr.run, src, 1.0);
        set_matrix(sr.run, blocks);
        if (type != 0) {
            const double p[6] = {50.0, len, 0, 0, 0, 0};
            add_network(sr.run, type, 2, 3, p);
        }
        excite_sources(sr.run);
        netwk(sr.run);
        if (v3 != nullptr) {
            const auto l = lines_for(sr, 1, 3);
            EXPECT_EQ(l.size(), 1u);
            if (l.size() == 1) *v3 = cplx(data_values(l[0])[0], data_values(l[0])[1]);
        }
        return sr.run.netcx.ZINPUT;
    };
    const cplx z2 = solo(2, 0, 0), z3 = solo(3, 0, 0);
    for (int type : {2, 3}) {
        for (int halves : {1, 2, 3}) {
            const std::string what = (type == 3 ? "crossed, " : "straight, ") + std::to_string(halves) + " half waves";
            EXPECT_LT(std::abs(std::sin(6.283185308 * 0.5 * halves)), 2e-9) << what;
            cplx v3;
            const cplx zin = solo(2, type, 0.5 * halves, &v3);
            expect_close(1.0 / zin, 1.0 / z2 + 1.0 / z3, 1e-7, what + ": input admittance");
            const double sign = ((halves % 2 == 1) != (type == 3)) ? -1.0 : 1.0;
            expect_close(v3, sign, 1e-5, what + ": far-end voltage");
        }
    }
}

TEST(Netwk, AsymmetryOfTheDrivingPointAdmittances) {
    // Yd(j, i) = current at port j for a unit field at port i over the
    // port length; the program's matrix is symmetric, so its asymmetry
    // is rounding; a deliberately unsymmetric matrix gives the value its
    // inverse predicts.
    auto skew = [](int i, int j) { return coupled(i, j) + (i < j ? cplx(0.3, 0.1) : cplx{}); };
    for (int sym = 0; sym < 2; ++sym) {
        const Matrix m = sym ? Matrix(coupled) : Matrix(skew);
        test::StringRun sr;
        hand_structure(sr.run, 4);
        add_source(sr.run, 4, 1.0);
        set_matrix(sr.run, m);
        add_nt(sr.run, 2, 1, cplx(0.01, 0), cplx(0.002, 0), cplx(0.01, 0));
        sr.run.netcx.NETASYM = 1;
        excite_sources(sr.run);
        netwk(sr.run);

        // ports in order of appearance: 2, 1, then the source 4
        const int ports[3] = {2, 1, 4};
        // inverse of m by Gauss-Jordan
        const int n = 4;
        std::vector<cplx> a(n * n), inv(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                a[i * n + j] = m(i + 1, j + 1);
                inv[i * n + j] = i == j ? 1.0 : 0.0;
            }
        for (int c = 0; c < n; ++c) {
            const cplx piv = a[c * n + c];
            for (int j = 0; j < n; ++j) a[c * n + j] /= piv, inv[c * n + j] /= piv;
            for (int r = 0; r < n; ++r) {
                if (r == c) continue;
                const cplx f = a[r * n + c];
                for (int j = 0; j < n; ++j) a[r * n + j] -= f * a[c * n + j], inv[r * n + j] -= f * inv[c * n + j];
            }
        }
        auto yd = [&](int pj, int pi) { return inv[(ports[pj] - 1) * n + (ports[pi] - 1)]; };
        double amax = 0, arms = 0;
        int s1 = 0, s2 = 0;
        for (int i = 1; i < 3; ++i)
            for (int j = 0; j < i; ++j) {
                const double pw = std::abs((yd(i, j) - yd(j, i)) / yd(i, j));
                arms += pw * pw;
                if (pw >= amax) amax = pw, s1 = ports[i], s2 = ports[j];
            }
        arms = std::sqrt(2 * arms / 6.0);

        const auto lines = test::report_lines(sr);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[2], "");
        const std::string head = "   MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING POINT ADMITTANCE MATRIX IS";
        ASSERT_EQ(lines[3].substr(0, head.size()), head);
        const double got = std::stod(lines[3].substr(head.size(), 10));
        const double grms = std::stod(lines[4].substr(std::string("   RMS RELATIVE ASYMMETRY IS").size()));
        if (sym) {
            EXPECT_LT(got, 1e-12);
            EXPECT_LT(grms, 1e-12);
        } else {
            char want[120];
            std::snprintf(want, sizeof want, "%10.3E FOR SEGMENTS%5d AND%5d", amax, s1, s2);
            EXPECT_EQ(lines[3].substr(head.size()), want);
            std::snprintf(want, sizeof want, "   RMS RELATIVE ASYMMETRY IS%10.3E", arms);
            EXPECT_EQ(lines[4], want);
        }
    }
}

TEST(Netwk, ReusesTheFactoredNetworkMatrix) {
    // A new excitation with the network system kept (incident-wave sweep)
    // gives the same currents as a fresh build, and the asymmetry is only
    // measured when the system is built.
    auto excitation = [](int k, int i) { return cplx(std::cos(0.7 * i * k), std::sin(0.3 * i + k)); };
    test::StringRun kept, fresh;
    for (test::StringRun* sr : {&kept, &fresh}) {
        hand_structure(sr->run, 5);
        set_matrix(sr->run, coupled);
        add_nt(sr->run, 1, 4, cplx(0.01, 0.02), cplx(-0.003, 0.001), cplx(0.0, -0.01));
        const double p[6] = {300.0, 0.15, 0, 0, 0, 0};
        add_network(sr->run, 3, 4, 5, p);
        sr->run.netcx.NETASYM = 1;
    }
    for (int i = 1; i <= 5; ++i) kept.run.crnt.CUR(i) = excitation(1, i);
    netwk(kept.run);
    const std::size_t after_first = test::report_lines(kept).size();
    kept.run.netcx.NETSOLVED = 1;
    for (int i = 1; i <= 5; ++i) kept.run.crnt.CUR(i) = excitation(2, i);
    netwk(kept.run);
    for (int i = 1; i <= 5; ++i) fresh.run.crnt.CUR(i) = excitation(2, i);
    netwk(fresh.run);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(kept.run.crnt.CUR(i), fresh.run.crnt.CUR(i)) << i;
    EXPECT_EQ(kept.run.netcx.PWRNET, fresh.run.netcx.PWRNET);
    const auto lines = test::report_lines(kept);
    int asym = 0;
    for (const auto& l : lines) asym += l.find("MAXIMUM RELATIVE ASYMMETRY") != std::string::npos;
    EXPECT_EQ(asym, 1);
    EXPECT_GT(lines.size(), after_first);
}

TEST(Netwk, ReportSections) {
    const std::vector<std::string> heads = {
        "",
        "   TAG   SEG.    VOLTAGE (VOLTS)         CURRENT (AMPS)         IMPEDANCE (OHMS)        "
        "ADMITTANCE (MHOS)      POWER",
        "   NO.   NO.    REAL        IMAG.       REAL        IMAG.       REAL        IMAG.       REAL "
        "       IMAG.     (WATTS)"};
    const std::string net_title =
        std::string(27, ' ') + "- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -";
    const std::string in_title = std::string(42, ' ') + "- - - ANTENNA INPUT PARAMETERS - - -";
    for (int netprint = 0; netprint < 2; ++netprint) {
        test::StringRun sr;
        hand_structure(sr.run, 3);
        add_source(sr.run, 3, cplx(1.0, 0.0));
        set_matrix(sr.run, coupled);
        add_nt(sr.run, 1, 2, cplx(0.02, 0), cplx(0.001, 0), cplx(0.02, 0));
        sr.run.netcx.NETPRINT = netprint;
        excite_sources(sr.run);
        netwk(sr.run);
        std::vector<std::string> expected;
        auto section = [&](const std::string& title) {
            for (const char* e : {"", "", ""}) expected.push_back(e);
            expected.push_back(title);
            expected.insert(expected.end(), heads.begin(), heads.end());
        };
        if (netprint == 0) {
            section(net_title);
            expected.push_back("*1");
            expected.push_back("*2");
        }
        section(in_title);
        expected.push_back("*3");
        const auto lines = test::report_lines(sr);
        ASSERT_EQ(lines.size(), expected.size()) << netprint;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (expected[k][0] == '*') {
                char key[16];
                std::snprintf(key, sizeof key, "     1     %c", expected[k][1]);
                EXPECT_EQ(lines[k].substr(0, 12), key) << k;
                EXPECT_EQ(lines[k].size(), 12u + 9u * 12u) << k;
            } else {
                EXPECT_EQ(lines[k], expected[k]) << k;
            }
        }
        // the input impedance kept is that of the last line printed: the source
        const auto d = data_values(lines.back());
        expect_close(sr.run.netcx.ZINPUT, cplx(d[4], d[5]), 1e-5, "ZINPUT");
    }
}

TEST(Netwk, NoNetworksOneSolveAndTheSourcesOnly) {
    test::StringRun sr;
    hand_structure(sr.run, 3);
    add_source(sr.run, 1, cplx(1.0, 0.0));
    add_source(sr.run, 3, cplx(0.0, 2.0));
    set_matrix(sr.run, coupled);
    excite_sources(sr.run);
    netwk(sr.run);
    // currents at the centres: basis value times the solved amplitude
    const auto lines = test::report_lines(sr);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[3], std::string(42, ' ') + "- - - ANTENNA INPUT PARAMETERS - - -");
    double pin = 0;
    for (int k : {7, 8}) {
        const auto d = data_values(lines[static_cast<std::size_t>(k)]);
        pin += d[8];
        const cplx adm(d[6], d[7]), z(d[4], d[5]);
        expect_close(adm * z, 1.0, 1e-5, "admittance times impedance");
    }
    EXPECT_NEAR(sr.run.netcx.PWRIN, pin, 1e-5 * std::abs(pin));
    EXPECT_EQ(sr.run.netcx.PWRNET, 0.0);
    EXPECT_EQ(sr.run.netcx.NNETSRC, 0);
}

TEST(Netwk, ThirtyConnectionPointsAreAccepted) {
    test::StringRun sr;
    hand_structure(sr.run, 31);
    set_matrix(sr.run, coupled);
    for (int j = 1; j <= 15; ++j) add_nt(sr.run, 2 * j - 1, 2 * j, cplx(0.01, 0), cplx(0.001, 0), cplx(0.01, 0));
    add_nt(sr.run, 30, 1, cplx(0.01, 0), cplx(0.001, 0), cplx(0.01, 0));  // no new point
    for (int i = 1; i <= 31; ++i) sr.run.crnt.CUR(i) = cplx(1.0 / i, 0.0);
    EXPECT_NO_THROW(netwk(sr.run));
    EXPECT_EQ(sr.run.netcx.NNETEQ, 30);
}

// Errors that stop the run before the structure is solved.
TEST(Netwk, ErrorsStopTheRun) {
    const std::string capacity = " ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL";
    struct Case {
        const char* what;
        std::function<void(zuv::Run&)> setup;
        std::vector<std::string> tail;  // last report lines
    };
    const Case cases[] = {
        {"31 connection points",
         [](zuv::Run& r) {
             for (int j = 1; j <= 15; ++j) add_nt(r, 2 * j - 1, 2 * j, cplx(0.01, 0), 0.0, cplx(0.01, 0));
             add_nt(r, 31, 1, cplx(0.01, 0), 0.0, cplx(0.01, 0));
         },
         {capacity}},
        {"31 connection points with sources among them",
         [](zuv::Run& r) {
             for (int j = 1; j <= 15; ++j) add_nt(r, 2 * j - 1, 2 * j, cplx(0.01, 0), 0.0, cplx(0.01, 0));
             add_source(r, 31, 1.0);
             add_source(r, 2, 1.0);
             add_nt(r, 31, 1, cplx(0.01, 0), 0.0, cplx(0.01, 0));
         },
         {capacity}},
        {"31 segments in the asymmetry list",
         [](zuv::Run& r) {
             for (int j = 1; j <= 15; ++j) add_nt(r, 2 * j - 1, 2 * j, cplx(0.01, 0), 0.0, cplx(0.01, 0));
             add_source(r, 31, 1.0);
             r.netcx.NETASYM = 1;
         },
         {capacity}},
        {"half-wave line of a characteristic impedance so small that its admittances overflow",
         [](zuv::Run& r) {
             const double p[6] = {1.0e-300, 0.5, 0, 0, 0, 0};
             add_nt(r, 1, 2, cplx(0.01, 0), 0.0, cplx(0.01, 0));
             add_network(r, 3, 4, 7, p);
         },
         {"", " ERROR - TRANSMISSION LINE FROM SEGMENT    4 TO SEGMENT    7 HAS ADMITTANCES BEYOND THE RANGE OF THE NUMBERS",
          "          (Z0 SIN(BL) =-4.102-310 OHMS)"}},
        {"zero-length line",
         [](zuv::Run& r) {
             const double p[6] = {50.0, 0.0, 0, 0, 0, 0};
             add_network(r, 2, 3, 3, p);
         },
         {"", " ERROR - TRANSMISSION LINE FROM SEGMENT    3 TO SEGMENT    3 IS A MULTIPLE OF HALF A WAVELENGTH LONG",
          "          IT HAS NO ADMITTANCE MATRIX (SIN(BL) = 0.000E+00)"}},
        {"zero characteristic impedance",
         [](zuv::Run& r) {
             const double p[6] = {0.0, 0.3, 0, 0, 0, 0};
             add_network(r, 3, 2, 6, p);
         },
         {"", " ERROR - TRANSMISSION LINE FROM SEGMENT    2 TO SEGMENT    6 HAS ZERO CHARACTERISTIC IMPEDANCE"}},
    };
    for (const Case& c : cases) {
        test::StringRun sr;
        hand_structure(sr.run, 31);  // the structure is never solved
        c.setup(sr.run);
        EXPECT_THROW(netwk(sr.run), Fatal) << c.what;
        const auto lines = test::report_lines(sr);
        ASSERT_GE(lines.size(), c.tail.size()) << c.what;
        for (std::size_t k = 0; k < c.tail.size(); ++k)
            EXPECT_EQ(lines[lines.size() - c.tail.size() + k], c.tail[k]) << c.what;
    }
}

}  // namespace
}  // namespace zuv::sources
