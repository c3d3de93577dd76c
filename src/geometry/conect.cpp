// Connectivity of the structure and segment lookup.
//
// Current must be continuous where wires meet, so the basis functions of a
// segment need to know what touches each of its ends.  Two ends are taken as
// one junction when they are closer than a thousandth of the length of the
// segment being matched (separation measured as the sum of the absolute
// coordinate differences).  Each end records the first end it meets:
//   0 free, +j the opposite end of segment j, -j the same end of segment j,
//   i (itself) on the ground plane, joined to its image,
//   10000 + p joined to patch p.
// The ends of a junction of any number of wires then form a chain that is
// walked from end to end; the walk moves every end of the junction onto their
// average point so that the junction is one point, and lists the junctions
// of three or more ends.
//
// A wire end at the centre of a patch splits that patch into four (subph) so
// that the surface current can spread from the junction.
//
// With a structure read from an NGF file, the old segments and patches that
// touch new geometry are collected (CONSEG, CONPAT) for the augmented
// solution.
#include <cmath>
#include <string>
#include <vector>

#include "geometry/build.hpp"
#include "geometry/geometry.hpp"
#include "shared/fatal.hpp"

namespace zuv::geometry {

namespace {

constexpr double SMIN = 0.001;  // matching tolerance, relative to the segment length
constexpr int kMaxConseg = 50;  // old segments touching new geometry
constexpr int kMaxConpat = 10;  // old patches touched by new segments
static_assert(kMaxConseg <= decltype(Data::CONSEG)::capacity());
static_assert(kMaxConpat <= decltype(Data::CONPAT)::capacity());

using Namer = std::function<std::string(int)>;

std::string named(const Data& d, const Namer& name, int i) {
    if (name) return name(i);
    return "SEGMENT " + std::to_string(i) + " (TAG " + std::to_string(d.ITAG(i)) + ")";
}

[[noreturn]] void below_ground(const Data& d, Report& rpt, const Namer& name, int i) {
    rpt.put(R"(" GEOMETRY DATA ERROR-- SEGMENT", I5, " EXTENDS BELOW GROUND")", i);
    throw Fatal({}, "GEOMETRY DATA ERROR: " + named(d, name, i) +
                        " EXTENDS BELOW THE GROUND PLANE (GE WITH A FLAG ABOVE 0 PUTS ONE AT Z = 0): THE STRUCTURE "
                        "MUST STAND ABOVE IT");
}

[[noreturn]] void ngf_limit(Report& rpt, int limit) {
    rpt.put(R"(" ERROR - NO. NEW SEGMENTS CONNECTED TO N.G.F. SEGMENTS ", "OR PATCHES EXCEEDS LIMIT OF", I5)",
            limit);
    throw Fatal{};
}

[[noreturn]] void connection_error(Report& rpt, int seg) {
    rpt.put(R"(" CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT", I5)", seg);
    throw Fatal{};
}

// The two conditions below are internal inconsistencies of the symmetry
// description; the report says nothing about them, the console names them.
[[noreturn]] void symmetry_inconsistent() {
    throw Fatal("GEOMETRY ERROR - THE SYMMETRIC CELLS DO NOT DIVIDE THE STRUCTURE");
}

// Adds old segment k to the list of NGF segments touching new geometry.
void add_conseg(Data& d, Report& rpt, int k) {
    if (d.NCONSEG + 1 > kMaxConseg) ngf_limit(rpt, kMaxConseg);
    d.NCONSEG += 1;
    d.CONSEG(d.NCONSEG) = k;
    d.ICONX(k) = d.NCONSEG;
}

// Matches one end (point p, tolerance slen) of segment i against the ends of
// every other segment, starting after i and wrapping around.  sameEnd1 is
// true when p is end 1 of i: a match with end 1 of k then gives -k.  Returns
// the connection code, or 0 for no match.
int match_end(const Data& d, int i, const Vec3& p, double slen, bool sameEnd1) {
    const int n = d.NSEG;
    for (int step = 1; step < n; ++step) {
        const int k = (i - 1 + step) % n + 1;
        if (sepsum(p, end1(d, k)) <= slen) return sameEnd1 ? -k : k;
        if (sepsum(p, end2(d, k)) <= slen) return sameEnd1 ? k : -k;
    }
    return 0;
}

// No match for an end: an old segment keeps its connection to a patch of the
// stored structure.
int unmatched(const Data& d, int i, int code) {
    return (i <= d.NSEGNGF && code > 10000) ? code : 0;
}

void segment_ends(Data& d, Report& rpt, int ignd, const Namer& name) {
    for (int i = 1; i <= d.NSEG; ++i) {
        d.ICONX(i) = 0;
        const Vec3 p1 = end1(d, i), p2 = end2(d, i);
        const double dx = p2.x - p1.x, dy = p2.y - p1.y, dz = p2.z - p1.z;
        const double slen = SMIN * std::sqrt(dx * dx + dy * dy + dz * dz);

        bool end1Done = false;
        if (ignd > 0) {
            if (p1.z <= -slen) below_ground(d, rpt, name, i);
            if (p1.z <= slen) {
                d.ICON1(i) = i;
                d.Z(i) = 0.0;
                end1Done = true;
            }
        }
        if (!end1Done) {
            const int code = match_end(d, i, p1, slen, true);
            d.ICON1(i) = code != 0 ? code : unmatched(d, i, d.ICON1(i));
        }

        if (ignd > 0) {
            if (p2.z <= -slen) below_ground(d, rpt, name, i);
            if (p2.z <= slen) {
                if (d.ICON1(i) == i) {
                    rpt.put(R"(" GEOMETRY DATA ERROR--SEGMENT", I5, " LIES IN GROUND ", "PLANE.")", i);
                    throw Fatal({}, "GEOMETRY DATA ERROR: " + named(d, name, i) +
                                        " LIES IN THE GROUND PLANE (BOTH ENDS AT Z = 0)");
                }
                d.ICON2(i) = i;
                d.Z2(i) = 0.0;
                continue;
            }
        }
        const int code = match_end(d, i, p2, slen, false);
        d.ICON2(i) = code != 0 ? code : unmatched(d, i, d.ICON2(i));
    }
}

// The first segment s (from first to the last) with an end at c, within a
// thousandth of its length (sum of absolute differences).  Sets *end to 1 or
// 2; returns 0 when none.
int wire_at(const Data& d, int first, const Vec3& c, int* end) {
    for (int s = first; s <= d.NSEG; ++s) {
        const Vec3 p1 = end1(d, s), p2 = end2(d, s);
        const double slen = SMIN * sepsum(p2, p1);
        if (sepsum(p1, c) <= slen) { *end = 1; return s; }
        if (sepsum(p2, c) <= slen) { *end = 2; return s; }
    }
    return 0;
}

Vec3 patch_centre(const Data& d, int p) {
    const int j = patch_pos(d, p);
    return {d.X(j), d.Y(j), d.Z(j)};
}

void wire_patch_junctions(Data& d, Angl& a, Report& rpt) {
    for (int p = d.NPATNGF + 1; p <= d.NPAT; ++p) {
        int end = 0;
        const int s = wire_at(d, 1, patch_centre(d, p), &end);
        if (s == 0) continue;
        (end == 1 ? d.ICON1(s) : d.ICON2(s)) = 10000 + p;
        subph(d, a, rpt, p, 0);
    }
    if (d.NPATNGF > 0 && d.NSEG >= d.NSEGNGF + 1) {
        for (int p = 1; p <= d.NPATNGF; ++p) {
            int end = 0;
            const int s = wire_at(d, d.NSEGNGF + 1, patch_centre(d, p), &end);
            if (s == 0) continue;
            if (d.NCONPAT + 1 > kMaxConpat) ngf_limit(rpt, kMaxConpat);
            (end == 1 ? d.ICON1(s) : d.ICON2(s)) = d.NPAT + 10001;
            d.NCONPAT += 1;
            d.CONPAT(d.NCONPAT) = p;
            subph(d, a, rpt, p, 1);
        }
    }
}

// Walks the junction at one end of segment j (end 1: e = -1, end 2: e = +1)
// if j is its lowest-numbered segment, moves its ends to their average point
// and returns the list of ends (-k end 1 of k, +k end 2), empty when there is
// nothing to do.
std::vector<int> walk_junction(Data& d, Report& rpt, int j, int e) {
    constexpr int kMaxEnds = 30;
    std::vector<int> list;
    int next = e < 0 ? d.ICON1(j) : d.ICON2(j);
    if (next == 0 || next == j || next > 10000) return list;
    list.push_back(e * j);
    Vec3 sum = e < 0 ? end1(d, j) : end2(d, j);
    bool touchesNew = false;  // some other end of the junction is new geometry
    for (;;) {
        if (next > 10000) return {};  // the chain runs into a patch junction: left as it is
        if (next > 0) e = -e;
        if (next < 0) next = -next;
        if (next == 0) connection_error(rpt, 0);
        if (next == j) break;
        if (next < j) return {};  // walked already from a lower-numbered segment
        if (static_cast<int>(list.size()) + 1 > kMaxEnds) connection_error(rpt, next);
        list.push_back(e * next);
        if (next > d.NSEGNGF) touchesNew = true;
        const Vec3 p = e > 0 ? end2(d, next) : end1(d, next);
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        next = e > 0 ? d.ICON2(next) : d.ICON1(next);
    }
    const double ic = static_cast<double>(list.size());
    const Vec3 avg{sum.x / ic, sum.y / ic, sum.z / ic};
    for (int k : list) {
        if (k < 0) set_end1(d, -k, avg);
        else set_end2(d, k, avg);
    }
    if (d.NSEGNGF > 0 && touchesNew) {
        for (int k : list) {
            const int s = k < 0 ? -k : k;
            if (s <= d.NSEGNGF && d.ICONX(s) == 0) add_conseg(d, rpt, s);
        }
    }
    return list;
}

}  // namespace

void conect(Data& d, Angl& a, Report& rpt, int ignd, const Namer& name) {
    d.NCONSEG = 0;
    d.NCONPAT = 0;
    if (ignd != 0) {
        rpt.put(R"(/, 3X, "GROUND PLANE SPECIFIED.")");
        if (ignd > 0)
            rpt.put(R"(/, 3X, "WHERE WIRE ENDS TOUCH GROUND, CURRENT WILL BE ", "INTERPOLATED TO IMAGE IN GROUND PLANE.", /)");
        // the ground removes the z = 0 symmetry: a cell and its z image become one cell
        if (d.SYMFLAG == 2) {
            d.NSEGCELL *= 2;
            d.NPATCELL *= 2;
        }
        // a symmetric structure turned as a whole is no longer symmetric over ground
        if (std::abs(d.SYMFLAG) > 2) {
            d.NSEGCELL = d.NSEG;
            d.NPATCELL = d.NPAT;
        }
        if (d.NSEGCELL > d.NSEG) symmetry_inconsistent();
        if (d.NSEGCELL == d.NSEG && d.NPATCELL == d.NPAT) d.SYMFLAG = 0;
    }

    if (d.NSEG != 0) {
        segment_ends(d, rpt, ignd, name);
        if (d.NPAT > 0) wire_patch_junctions(d, a, rpt);
    }

    rpt.put(R"(/, 3X, "TOTAL SEGMENTS USED=", I5, 5X, "NO. SEG. IN ", "A SYMMETRIC CELL=", I5, 5X, "SYMMETRY FLAG=", I3)",
            d.NSEG, d.NSEGCELL, d.SYMFLAG);
    if (d.NPAT > 0)
        rpt.put(R"(3X, "TOTAL PATCHES USED=", I5, 6X, "NO. PATCHES IN A SYMMETRIC CELL=", I5)", d.NPAT,
                d.NPATCELL);

    // An empty structure is one (empty) cell.
    const int cell = d.NSEGCELL + d.NPATCELL;
    const int ratio = cell > 0 ? (d.NSEG + d.NPAT) / cell : 1;
    if (ratio != 1) {
        if (d.SYMFLAG == 0) symmetry_inconsistent();
        if (d.SYMFLAG < 0) {
            rpt.put(R"(" STRUCTURE HAS", I4, " FOLD ROTATIONAL SYMMETRY", /)", ratio);
        } else {
            const int planes = ratio == 8 ? 3 : ratio / 2;
            rpt.put(R"(" STRUCTURE HAS", I2, " PLANES OF SYMMETRY", /)", planes);
        }
    }

    if (d.NSEG == 0) return;
    rpt.put(R"L(/, /, 9X, "- MULTIPLE WIRE JUNCTIONS -", /, 1X, "JUNCTION", 4X, "SEGMENTS  (- FOR END 1, + FOR END 2)")L");
    int jn = 0;
    for (int j = 1; j <= d.NSEG; ++j) {
        for (int e : {-1, 1}) {
            const std::vector<int> list = walk_junction(d, rpt, j, e);
            if (list.size() >= 3) {
                ++jn;
                rpt.put(R"L(1X, I5, 5X, 20I5, /, 1(11X, 20I5))L", jn, list);
            }
        }
    }
    if (jn == 0) rpt.put(R"(2X, "NONE")");

    // old segments joined to patches of the new geometry
    if (d.NSEGNGF > 0 && d.NPATNGF != d.NPAT) {
        for (int i = 1; i <= d.NSEGNGF; ++i) {
            const bool c1 = d.ICON1(i) >= 10000 && d.ICON1(i) - 10000 > d.NPATNGF;
            const bool c2 = d.ICON2(i) >= 10000 && d.ICON2(i) - 10000 > d.NPATNGF;
            if ((c1 || c2) && d.ICONX(i) == 0) add_conseg(d, rpt, i);
        }
    }
}

int isegno(const Data& d, Report& rpt, int itag, int mm, std::string_view card) {
    if (mm <= 0) {
        rpt.put(R"(4X, "CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO")");
        throw Fatal{};
    }
    if (itag == 0) {
        // An absolute segment number must name a segment of the structure:
        // beyond NSEG the tables hold no segment (or patch data).
        if (mm > d.NSEG) {
            rpt.put(R"(/, /, /, 10X, "SEGMENT NUMBER", I10, " DOES NOT EXIST - THE STRUCTURE HAS", I6, " SEGMENTS")", mm,
                    d.NSEG);
            throw Fatal{};
        }
        return mm;
    }
    int count = 0;
    for (int i = 1; i <= d.NSEG; ++i) {
        if (d.ITAG(i) != itag) continue;
        if (++count == mm) return i;
    }
    rpt.put(R"(/, /, /, 10X, "NO SEGMENT HAS AN ITAG OF ", I5)", itag);
    // The message above also stands for a tag that exists with fewer
    // segments than asked: say which it is.
    if (!card.empty())
        rpt.put(R"(10X, "THE ", A, " CARD ASKS FOR SEGMENT", I6, " OF TAG", I6, " - THAT TAG HAS", I6, " SEGMENTS")", card,
                mm, itag, count);
    else
        rpt.put(R"(10X, "SEGMENT", I6, " OF TAG", I6, " WAS ASKED FOR - THAT TAG HAS", I6, " SEGMENTS")", mm, itag,
                count);
    // On the console the fault comes first: a segment number beyond the end
    // of a tag that exists is the usual slip, not a missing tag.
    if (count > 0)
        throw Fatal({}, "SEGMENT " + std::to_string(mm) + " OF TAG " + std::to_string(itag) + " ASKED FOR" +
                            (card.empty() ? std::string() : " BY THE " + std::string(card) + " CARD") +
                            " - THAT TAG HAS ONLY " + std::to_string(count) + " SEGMENTS");
    throw Fatal({}, "NO SEGMENT HAS AN ITAG OF " + std::to_string(itag) + " (SEGMENT " + std::to_string(mm) +
                        " ASKED FOR, THE TAG HAS " + std::to_string(count) + ")");
}

}  // namespace zuv::geometry
