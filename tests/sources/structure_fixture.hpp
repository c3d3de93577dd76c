// Small hand-built structures for the source, load and network tests: the
// segment and patch tables are filled directly (lengths in wavelengths), so
// the tests do not depend on the geometry cards.
#pragma once

#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "testutil.hpp"

namespace zuv::test {

struct Seg {
    double x, y, z;     // centre (wavelengths)
    double cx, cy, cz;  // direction
    double len, rad;    // length, radius (wavelengths)
    int tag;
};

struct Pat {
    double x, y, z;  // centre
    double t1x, t1y, t1z, t2x, t2y, t2z;
    double area;
    float salp;  // sign of the normal
};

// A run holding the given segments (isolated: both ends free) and patches,
// with table capacity ndim (0: just enough) and the given wavelength.
inline void build_structure(Run& run, const std::vector<Seg>& segs, const std::vector<Pat>& pats = {},
                            double wavelen = 1.0, int ndim = 0) {
    const int ns = static_cast<int>(segs.size()), np = static_cast<int>(pats.size());
    driver::allocate(run, ndim > 0 ? ndim - 2 * np : ns, np);
    Data& d = run.data;
    d.NSEG = ns;
    d.NPAT = np;
    d.NSEGCELL = ns;
    d.NPATCELL = np;
    d.WAVELEN = wavelen;
    for (int i = 1; i <= ns; ++i) {
        const Seg& s = segs[static_cast<std::size_t>(i - 1)];
        d.X(i) = s.x;
        d.Y(i) = s.y;
        d.Z(i) = s.z;
        d.CAB(i) = s.cx;
        d.SAB(i) = s.cy;
        run.angl.SALP(i) = static_cast<float>(s.cz);
        d.SI(i) = s.len;
        d.BI(i) = s.rad;
        d.ITAG(i) = s.tag;
        d.X2(i) = s.x + 0.5 * s.len * s.cx;
        d.Y2(i) = s.y + 0.5 * s.len * s.cy;
        d.Z2(i) = s.z + 0.5 * s.len * s.cz;
        d.ICON1(i) = 0;
        d.ICON2(i) = 0;
    }
    for (int p = 1; p <= np; ++p) {
        const Pat& q = pats[static_cast<std::size_t>(p - 1)];
        const int k = d.NDIM + 1 - p;
        d.X(k) = q.x;
        d.Y(k) = q.y;
        d.Z(k) = q.z;
        d.T1X(k) = q.t1x;
        d.T1Y(k) = q.t1y;
        d.T1Z(k) = q.t1z;
        d.T2X(k) = q.t2x;
        d.T2Y(k) = q.t2y;
        d.T2Z(k) = q.t2z;
        d.BI(k) = q.area;
        run.angl.SALP(k) = q.salp;
    }
    run.prog.NEQ = ns + 2 * np;
    run.prog.NEQCELL = run.prog.NEQ;
}

// The report split into lines.
inline std::vector<std::string> report_lines(const StringRun& sr) {
    std::vector<std::string> out;
    std::string s = sr.report.str(), cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

inline std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace zuv::test
