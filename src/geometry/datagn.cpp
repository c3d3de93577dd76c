// The geometry section of the deck.
//
// The cards after SZ build the structure one at a time: generators append
// wires (GW with its taper card GC, GA, GH) and patches (SP, SM, each
// completed by an SC card, and SC strips continuing a rectangle or
// quadrilateral); transformations act on what has been built so far (GX, GR,
// GM, GS); GE ends the section.  The structure listing is printed as
// the cards are read.  At GE the connectivity pass joins the segment ends,
// then every segment is turned from its two end points into centre, length
// and direction cosines, and the segmentation data and the surface patch
// data are printed.  Everything stays in metres here; the execution rescales
// to wavelengths for each frequency.
//
// Any card outside this vocabulary, or a card that breaks the rules of its
// kind, writes its message to the report and ends the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "deck/cards.hpp"
#include "deck/mnemonics.hpp"
#include "geometry/build.hpp"
#include "geometry/geometry.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "shared/plot.hpp"

namespace zuv::geometry {

namespace {

using deck::Card;

constexpr const char* kStructureHeader =
    R"(/, /, /, /, 33X, "- - - STRUCTURE SPECIFICATION - - -", /, /, 37X, "COORDINATES MUST BE INPUT IN", /, 37X, "METERS OR BE SCALED TO METERS", /, 37X, "BEFORE STRUCTURE INPUT IS ENDED", /, /)";
constexpr const char* kWireColumns =
    R"(2X, "WIRE", 79X, "NO. OF", 4X, "FIRST", 2X, "LAST", 5X, "TAG", /, 2X, "NO.", 8X, "X1", 9X, "Y1", 9X, "Z1", 10X, "X2", 9X, "Y2", 9X, "Z2", 6X, "RADIUS", 3X, "SEG.", 5X, "SEG.", 3X, "SEG.", 5X, "NO.")";
constexpr const char* kWireLine = R"(1X, I5, 3F11.5, 1X, 4F11.5, 2X, I5, 4X, I5, 1X, I5, 3X, I5)";
constexpr const char* kTaperLine =
    R"(9X, "ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =", F9.5, /, 33X, "RADIUS FROM", F9.5, " TO", F9.5)";
constexpr const char* kArcLine =
    R"(1X, I5, 2X, "ARC RADIUS =", F9.5, 2X, "FROM", F8.3, " TO", F8.3, " DEGREES", 11X, F11.5, 2X, I5, 4X, I5, 1X, I5, 3X, I5)";
constexpr const char* kHelixLines =
    R"L(5X, "HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =", F8.3, " TOTAL AXIAL LENGTH =", F8.3, /, 1X, I5, 2X, "RADIUS OF HELIX =", 4(2X, F8.3), 7X, F11.5, I8, 4X, I5, 1X, I5, 3X, I5)L";
constexpr const char* kPatchLine = R"(1X, I5, A1, F10.5, 2F11.5, 1X, 3F11.5)";
constexpr const char* kSurfaceLine =
    R"(1X, I5, A1, F10.5, 2F11.5, 1X, 3F11.5, 5X, "SURFACE -", I4, " BY", I3, " PATCHES")";
constexpr const char* kCornerLine = R"(6X, 3F11.5, 1X, 3F11.5)";
constexpr const char* kReflectLine =
    R"L(6X, "STRUCTURE REFLECTED ALONG THE AXES", 3(1X, A1), ".  TAGS INCREMENTED BY", I5)L";
constexpr const char* kRotateLine =
    R"(6X, "STRUCTURE ROTATED ABOUT Z-AXIS", I3, " TIMES.  LABELS INCREMENTED BY", I5)";
constexpr const char* kScaleLine = R"(6X, "STRUCTURE SCALED BY FACTOR", F10.5)";
constexpr const char* kMoveLines =
    R"(6X, "THE STRUCTURE HAS BEEN MOVED, MOVE DATA CARD IS -", /, 6X, I3, I5, 7F10.5)";
constexpr const char* kSegmentHeader =
    R"(/, /, /, /, 33X, "- - - - SEGMENTATION DATA - - - -", /, /, 40X, "COORDINATES IN METERS", /, /, 25X, "I+ AND I- INDICATE THE SEGMENTS BEFORE AND AFTER I", /, /)";
constexpr const char* kSegmentColumns =
    R"(2X, "SEG.", 3X, "COORDINATES OF SEG. CENTER", 5X, "SEG.", 5X, "ORIENTATION ANGLES", 4X, "WIRE", 4X, "CONNECTION DATA", 3X, "TAG", /, 2X, "NO.", 7X, "X", 9X, "Y", 9X, "Z", 7X, "LENGTH", 5X, "ALPHA", 5X, "BETA", 6X, "RADIUS", 4X, "I-", 3X, "I", 4X, "I+", 4X, "NO.")";
constexpr const char* kSegmentLine = R"(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)";
constexpr const char* kPatchHeader =
    R"(/, /, /, /, 44X, "- - - SURFACE PATCH DATA - - -", /, /, 49X, "COORDINATES IN METERS", /, /, 1X, "PATCH", 5X, "COORD. OF PATCH CENTER", 7X, "UNIT NORMAL VECTOR", 6X, "PATCH", 12X, "COMPONENTS OF UNIT TANGENT VECTORS", /, 2X, "NO.", 6X, "X", 9X, "Y", 9X, "Z", 9X, "X", 7X, "Y", 7X, "Z", 7X, "AREA", 7X, "X1", 6X, "Y1", 6X, "Z1", 7X, "X2", 6X, "Y2", 6X, "Z2")";
constexpr const char* kPatchDataLine = R"(1X, I4, 3F10.5, 1X, 3F8.4, F10.5, 1X, 3F8.4, 1X, 3F8.4)";

Vec3 first_point(const Card& c) { return {c.reals[0], c.reals[1], c.reals[2]}; }
Vec3 second_point(const Card& c) { return {c.reals[3], c.reals[4], c.reals[5]}; }

// Fourth corner of the parallelogram on p1, p2, p3.
Vec3 parallelogram(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    return {p1.x + p3.x - p2.x, p1.y + p3.y - p2.y, p1.z + p3.z - p2.z};
}

// Records the card that made the segments added while it is alive.
class SegmentsOf {
public:
    SegmentsOf(Run& run, const std::string& code) : run_(run), at_{run.pos != nullptr ? run.pos->line : 0, code} {}
    ~SegmentsOf() {
        auto& cards = run_.prog.segmentCard;
        if (run_.data.NSEG > static_cast<int>(cards.size()))
            cards.resize(static_cast<std::size_t>(run_.data.NSEG), at_);
    }
    SegmentsOf(const SegmentsOf&) = delete;
    SegmentsOf& operator=(const SegmentsOf&) = delete;

private:
    Run& run_;
    CardAt at_;
};

// One pass over the geometry cards, with the working state of the section.
class GeometryReader {
public:
    GeometryReader(Run& run, const StoredStructureReader& readStored)
        : run_(run), d_(run.data), a_(run.angl), rpt_(run.rpt), readStored_(readStored) {}

    void read() {
        d_.SYMFLAG = 0;
        d_.NSEG = d_.NSEGCELL = 0;
        d_.NPAT = d_.NPATCELL = 0;
        d_.NSEGNGF = d_.NPATNGF = 0;
        run_.prog.segmentCard.clear();
        run_.prog.geCard = {};
        run_.prog.geFlag = 0;
        for (;;) {
            const Card c = next();
            // the segments this card makes are named after it
            const SegmentsOf mark(run_, c.code);
            if (static_cast<long long>(d_.NSEG) + d_.NPAT > d_.NDIM) dimension_error(rpt_);
            if (c.code == "GF") {
                gf(c);
                continue;
            }
            if (!headerDone_) {
                rpt_.put(kStructureHeader);
                rpt_.put(kWireColumns);
                headerDone_ = true;
            }
            if (c.code == "SC") {
                strip(c);
                continue;
            }
            continuation_ = false;
            if (c.code == "GW") gw(c);
            else if (c.code == "GX") gx(c);
            else if (c.code == "GR") gr(c);
            else if (c.code == "GS") gs(c);
            else if (c.code == "SP") sp(c);
            else if (c.code == "SM") sm(c);
            else if (c.code == "GE") { ge(c); return; }
            else if (c.code == "GM") gm(c);
            else if (c.code == "GA") ga(c);
            else if (c.code == "GH") gh(c);
            else if (c.code == "GC") card_error(c, "A GC CARD (TAPERED WIRE) MUST FOLLOW A GW CARD WITH A RADIUS OF 0");
            else card_error(c);
        }
    }

private:
    Card next() { return deck::readgm(*run_.deck, rpt_, run_.pos, run_.symbols); }

    [[noreturn]] void card_error(const std::string& reason) {
        rpt_.put(R"(" GEOMETRY DATA CARD ERROR")");
        throw Fatal({}, "GEOMETRY DATA CARD ERROR: " + reason);
    }

    // "WIRE 2 (TAG 5, GW CARD ON DECK LINE 4)": the wire card just read.
    std::string this_wire(int tag) const {
        return "WIRE " + std::to_string(nwire_) + " (TAG " + std::to_string(tag) + ", GW CARD ON DECK LINE " +
               std::to_string(wireLine_) + ")";
    }

    // "SEGMENT 7 (TAG 1, GW CARD ON DECK LINE 3)": a segment and its card.
    std::string segment_named(int i) const {
        std::string s = "SEGMENT " + std::to_string(i) + " (TAG " + std::to_string(d_.ITAG(i));
        const auto& cards = run_.prog.segmentCard;
        if (static_cast<std::size_t>(i) <= cards.size() && cards[static_cast<std::size_t>(i) - 1].line != 0) {
            const CardAt& at = cards[static_cast<std::size_t>(i) - 1];
            s += ", " + at.code + " CARD ON DECK LINE " + std::to_string(at.line);
        }
        return s + ")";
    }
    [[noreturn]] void card_error(const Card& c, std::string reason = {}) {
        rpt_.put(R"(" GEOMETRY DATA CARD ERROR")");
        rpt_.put(R"(1X, A2, I3, I5, 7F10.5)", c.code, c.ints[0], c.ints[1], c.reals);
        if (reason.empty()) reason = deck::unknown_card_reason(c.code, deck::Section::Geometry);
        throw Fatal({}, "GEOMETRY DATA CARD ERROR: " + reason);
    }
    [[noreturn]] void patch_error() {
        rpt_.put(R"(" PATCH DATA ERROR")");
        throw Fatal{};
    }

    // A wire of no segments generates nothing; a negative number of
    // segments means nothing at all (it would number the wire's segments
    // backwards and leave a structure without them), so the card is refused.
    void refuse_negative_count(const Card& c, int ns) {
        if (ns < 0) card_error(c);
    }

    // First and last segment numbers of a wire card of ns segments.
    long long first_seg() const { return static_cast<long long>(d_.NSEG) + 1; }
    long long last_seg(int ns) const { return static_cast<long long>(d_.NSEG) + ns; }

    // GF: start from the structure stored in an NGF file; it must come first.
    void gf(const Card& c) {
        if (d_.NSEG + d_.NPAT != 0) {
            rpt_.put(R"(" ERROR - GF MUST BE FIRST GEOMETRY DATA CARD")");
            throw Fatal{};
        }
        gfil(c.ints[0]);
        // the symmetry the stored structure came with, restored after GE
        savedSegCell_ = d_.NSEGCELL;
        savedPatCell_ = d_.NPATCELL;
        savedSym_ = d_.SYMFLAG;
    }

    // The stored structure's reader sets NSEG, NPAT, NSEGNGF, NPATNGF, the
    // cell counts and IMAT.
    void gfil(int printFlag) { readStored_(run_, printFlag); }

    void gw(const Card& c) {
        const int tag = c.ints[0], ns = c.ints[1];
        const auto& f = c.reals;
        ++nwire_;
        wireLine_ = run_.pos != nullptr ? run_.pos->line : 0;
        rpt_.put(kWireLine, nwire_, f, ns, first_seg(), last_seg(ns), tag);
        refuse_negative_count(c, ns);
        if (f[6] != 0.0) {
            wire(d_, rpt_, first_point(c), second_point(c), f[6], 1.0, 1.0, ns, tag);
            return;
        }
        // radius 0: the taper card follows
        const Card t = next();
        if (t.code != "GC")
            card_error(this_wire(tag) + " HAS A RADIUS OF 0, WHICH ASKS FOR A GC CARD (TAPERED WIRE) NEXT, NOT " +
                       (t.code.find_first_not_of(' ') == std::string::npos ? std::string("THE END OF THE DECK")
                                                                           : "A " + t.code + " CARD"));
        const double rdel = t.reals[0], r1 = t.reals[1], r2 = t.reals[2];
        rpt_.put(kTaperLine, rdel, r1, r2);
        if (r1 == 0.0 || r2 == 0.0)
            card_error("THE GC CARD GIVES A RADIUS OF 0 FOR THE " + std::string(r1 == 0.0 ? "FIRST" : "LAST") +
                       " SEGMENT OF " + this_wire(tag));
        const double rrad = std::pow(r2 / r1, 1.0 / (ns - 1.0));
        wire(d_, rpt_, first_point(c), second_point(c), r1, rdel, rrad, ns, tag);
    }

    void ga(const Card& c) {
        const int tag = c.ints[0], ns = c.ints[1];
        const auto& f = c.reals;
        ++nwire_;
        rpt_.put(kArcLine, nwire_, f[0], f[1], f[2], f[3], ns, first_seg(), last_seg(ns), tag);
        refuse_negative_count(c, ns);
        arc(d_, rpt_, tag, ns, f[0], f[1], f[2], f[3]);
    }

    void gh(const Card& c) {
        const int tag = c.ints[0], ns = c.ints[1];
        double f[7];
        std::copy(c.reals.begin(), c.reals.end(), f);
        ++nwire_;
        rpt_.put(kHelixLines, f[0], f[1], nwire_, f[2], f[3], f[4], f[5], f[6], ns, first_seg(),
                 last_seg(ns), tag);
        refuse_negative_count(c, ns);
        helix(d_, rpt_, f[0], f[1], f[2], f[3], f[4], f[5], f[6], ns, tag);
    }

    void sp(const Card& c) {
        const int shape = c.ints[1] + 1;  // 1 arbitrary, 2 rectangle, 3 triangle, 4 quadrilateral
        // A negative shape code would build nothing at all: reject it.
        if (c.ints[0] != 0 || shape < 1) patch_error();
        const auto& f = c.reals;
        // shape codes beyond 4 are built as triangles
        const char* letter = shape == 1 ? "P" : shape == 2 ? "R" : shape == 4 ? "Q" : "T";
        rpt_.put(kPatchLine, d_.NPAT + 1, letter, f[0], f[1], f[2], f[3], f[4], f[5]);
        if (shape == 2 || shape == 4) continuation_ = true;
        if (shape == 1) {
            patch(d_, a_, rpt_, 0, 1, first_point(c), {f[3] * kDegToRad, f[4] * kDegToRad, f[5]}, {}, {});
            return;
        }
        complete(c, 0, shape, shape == 2);
    }

    void sm(const Card& c) {
        const int nx = c.ints[0], ny = c.ints[1];
        const auto& f = c.reals;
        rpt_.put(kSurfaceLine, d_.NPAT + 1, "R", f[0], f[1], f[2], f[3], f[4], f[5], nx, ny);
        if (nx < 1 || ny < 1) patch_error();
        complete(c, nx, ny, true);
    }

    // The SC card that gives corners 3 and 4 of an SP or SM card; a rectangle
    // or a surface takes its fourth corner from the first three.
    void complete(const Card& c, int nx, int ny, bool parallel) {
        const Card s = next();
        const Vec3 c1 = first_point(c), c2 = second_point(c), c3 = first_point(s);
        const Vec3 c4 = parallel ? parallelogram(c1, c2, c3) : second_point(s);
        rpt_.put(kCornerLine, c3.x, c3.y, c3.z, c4.x, c4.y, c4.z);
        if (s.code != "SC") patch_error();
        patch(d_, a_, rpt_, nx, ny, c1, c2, c3, c4);
        corner3_ = c3;
        corner4_ = c4;
    }

    // A stand-alone SC card: the next patch of a strip, sharing the edge
    // from corner 4 to corner 3 of the patch before it.
    void strip(const Card& c) {
        if (!continuation_) patch_error();
        const int shape = c.ints[1] + 1;
        if (c.ints[0] != 0 || (shape != 2 && shape != 4)) patch_error();
        const Vec3 c1 = corner4_, c2 = corner3_, c3 = first_point(c);
        const Vec3 c4 = shape == 4 ? second_point(c) : parallelogram(c1, c2, c3);
        rpt_.put(kPatchLine, d_.NPAT + 1, shape == 2 ? "R" : "Q", c1.x, c1.y, c1.z, c2.x, c2.y, c2.z);
        rpt_.put(kCornerLine, c3.x, c3.y, c3.z, c4.x, c4.y, c4.z);
        patch(d_, a_, rpt_, 0, shape, c1, c2, c3, c4);
        corner3_ = c3;
        corner4_ = c4;
    }

    void gx(const Card& c) {
        const int inc = c.ints[0], planes = c.ints[1];
        int ix = planes / 100;
        int iy = (planes - 100 * ix) / 10;
        int iz = planes - 100 * ix - 10 * iy;
        if (ix != 0) ix = 1;
        if (iy != 0) iy = 1;
        if (iz != 0) iz = 1;
        rpt_.put(kReflectLine, ix ? "X" : " ", iy ? "Y" : " ", iz ? "Z" : " ", inc);
        reflc(d_, a_, rpt_, ix, iy, iz, inc, planes);
    }

    void gr(const Card& c) {
        const int inc = c.ints[0], cells = c.ints[1];
        rpt_.put(kRotateLine, cells, inc);
        // fewer than one cell around the axis would delete the structure
        if (cells < 1) card_error(c, "THE GR CARD ASKS FOR " + std::to_string(cells) + " CELLS AROUND THE Z AXIS: AT LEAST 1");
        reflc(d_, a_, rpt_, -1, 0, 0, inc, cells);
    }

    void gs(const Card& c) {
        const double f = c.reals[0];
        for (int i = d_.NSEGNGF + 1; i <= d_.NSEG; ++i) {
            d_.X(i) *= f;
            d_.Y(i) *= f;
            d_.Z(i) *= f;
            d_.X2(i) *= f;
            d_.Y2(i) *= f;
            d_.Z2(i) *= f;
            d_.BI(i) *= f;
        }
        const double f2 = f * f;
        for (int j = d_.NDIM + 1 - d_.NPAT; j <= d_.NDIM - d_.NPATNGF; ++j) {
            d_.X(j) *= f;
            d_.Y(j) *= f;
            d_.Z(j) *= f;
            d_.BI(j) *= f2;
        }
        rpt_.put(kScaleLine, f);
    }

    void gm(const Card& c) {
        const auto& f = c.reals;
        rpt_.put(kMoveLines, c.ints[0], c.ints[1], f);
        const double t = std::clamp(f[6] + 0.5, -2147483648.0, 2147483647.0);
        const int its = static_cast<int>(t);
        move(d_, a_, rpt_, f[0] * kDegToRad, f[1] * kDegToRad, f[2] * kDegToRad, f[3], f[4], f[5], its, c.ints[1], c.ints[0]);
    }

    void ge(const Card& c) {
        // (the end of the deck stands for a GE card that is not there)
        const bool given = run_.pos != nullptr && !run_.pos->code.empty();
        run_.prog.geCard = {given ? run_.pos->line : 0, c.code};
        run_.prog.geFlag = c.ints[0];
        if (c.ints[1] != 0) {
            run_.plot.PLOTSEL1 = 1;
            run_.plot.PLOTSEL2 = 1;
            open_plot_file(run_.plot, rpt_);
        }
        const bool ngf = d_.NSEGNGF + d_.NPATNGF > 0;
        if (ngf) {
            d_.NSEGCELL = d_.NSEG;
            d_.NPATCELL = d_.NPAT;
            d_.SYMFLAG = 0;
        }
        conect(d_, a_, rpt_, c.ints[0], [this](int i) { return segment_named(i); });
        if (ngf) {
            d_.NSEGCELL = savedSegCell_;
            d_.NPATCELL = savedPatCell_;
            d_.SYMFLAG = savedSym_;
        }
        if (static_cast<long long>(d_.NSEG) + d_.NPAT > d_.NDIM) dimension_error(rpt_);
        if (d_.NSEG > 0) print_segments();
        if (d_.NPAT > 0) print_patches();
    }

    // End points become centre, length and direction cosines.
    void print_segments() {
        rpt_.put(kSegmentHeader);
        rpt_.put(kSegmentColumns);
        for (int i = 1; i <= d_.NSEG; ++i) {
            const double dx = d_.X2(i) - d_.X(i), dy = d_.Y2(i) - d_.Y(i), dz = d_.Z2(i) - d_.Z(i);
            d_.X(i) = (d_.X(i) + d_.X2(i)) * 0.5;
            d_.Y(i) = (d_.Y(i) + d_.Y2(i)) * 0.5;
            d_.Z(i) = (d_.Z(i) + d_.Z2(i)) * 0.5;
            const double s2 = dx * dx + dy * dy + dz * dz;
            double len = 0.0, cz = 0.0;
            d_.CAB(i) = d_.SAB(i) = 0.0;  // a segment of no length has no direction
            if (s2 != 0.0) {
                const double s = std::sqrt(s2);
                len = (s2 / s + s) * 0.5;
                d_.CAB(i) = dx / len;
                d_.SAB(i) = dy / len;
                cz = dz / len;
                if (cz > 1.0) cz = 1.0;
                if (cz < -1.0) cz = -1.0;
            }
            d_.SI(i) = len;
            a_.SALP(i) = static_cast<float>(cz);
            const double alpha = std::asin(cz) * kRadToDeg;
            const double beta = atgn2(dy, dx) * kRadToDeg;
            rpt_.put(kSegmentLine, i, d_.X(i), d_.Y(i), d_.Z(i), d_.SI(i), alpha, beta, d_.BI(i),
                     d_.ICON1(i), i, d_.ICON2(i), d_.ITAG(i));
            if (run_.plot.PLOTSEL1 == 1)
                plot_record(run_.plot, d_.X(i), d_.Y(i), d_.Z(i), d_.SI(i), alpha, beta, d_.BI(i),
                            d_.ICON1(i), i, d_.ICON2(i));
            // also catches a radius or length that is not a number, and a
            // centre beyond the range of the numbers (ends near the largest
            // double whose half-sum overflows)
            if (!(d_.BI(i) > 1.0e-20) || !(d_.SI(i) > 0.0) || !std::isfinite(d_.BI(i)) || !std::isfinite(d_.SI(i)) ||
                !std::isfinite(d_.X(i)) || !std::isfinite(d_.Y(i)) || !std::isfinite(d_.Z(i))) {
                rpt_.put(R"(" SEGMENT DATA ERROR")");
                throw Fatal({}, "SEGMENT DATA ERROR: " + segment_named(i) + segment_fault(i));
            }
        }
    }

    // What is wrong with a segment that fails the test at GE.
    std::string segment_fault(int i) const {
        if (!std::isfinite(d_.SI(i)) || !std::isfinite(d_.X(i)) || !std::isfinite(d_.Y(i)) || !std::isfinite(d_.Z(i)))
            return " HAS ENDS BEYOND THE RANGE OF THE NUMBERS";
        if (!(d_.SI(i) > 0.0)) return " HAS NO LENGTH: ITS TWO ENDS ARE ONE POINT";
        if (!std::isfinite(d_.BI(i))) return " HAS A RADIUS BEYOND THE RANGE OF THE NUMBERS";
        char r[64];
        std::snprintf(r, sizeof r, "%.6G", d_.BI(i));
        return " HAS A RADIUS OF " + std::string(r) + " M: A RADIUS MUST BE POSITIVE (ABOVE 1E-20 M)";
    }

    void print_patches() {
        rpt_.put(kPatchHeader);
        for (int p = 1; p <= d_.NPAT; ++p) {
            const int j = patch_pos(d_, p);
            const double s = a_.SALP(j);
            const double nx = (d_.T1Y(j) * d_.T2Z(j) - d_.T1Z(j) * d_.T2Y(j)) * s;
            const double ny = (d_.T1Z(j) * d_.T2X(j) - d_.T1X(j) * d_.T2Z(j)) * s;
            const double nz = (d_.T1X(j) * d_.T2Y(j) - d_.T1Y(j) * d_.T2X(j)) * s;
            rpt_.put(kPatchDataLine, p, d_.X(j), d_.Y(j), d_.Z(j), nx, ny, nz, d_.BI(j), d_.T1X(j),
                     d_.T1Y(j), d_.T1Z(j), d_.T2X(j), d_.T2Y(j), d_.T2Z(j));
            // A patch needs a positive, finite area and a centre and tangents
            // that are numbers: an arbitrary patch given without area (or
            // with a negative one), a surface scaled to nothing, or corners so
            // far out that their products overflow are bad patch data.
            const double vals[] = {d_.BI(j), d_.X(j), d_.Y(j), d_.Z(j), d_.T1X(j), d_.T1Y(j), d_.T1Z(j),
                                   d_.T2X(j), d_.T2Y(j), d_.T2Z(j)};
            if (!(d_.BI(j) > 0.0) || !std::all_of(std::begin(vals), std::end(vals), [](double v) { return std::isfinite(v); })) {
                rpt_.put(R"(" PATCH DATA ERROR")");
                throw Fatal{};
            }
        }
    }

    Run& run_;
    Data& d_;
    Angl& a_;
    Report& rpt_;
    const StoredStructureReader& readStored_;
    int nwire_ = 0;              // GW, GA and GH cards seen
    long wireLine_ = 0;          // the deck line of the last GW card
    bool headerDone_ = false;    // structure header printed
    bool continuation_ = false;  // an SC card may continue the last patch
    Vec3 corner3_, corner4_;     // of the last patch, for the continuation
    int savedSegCell_ = 0, savedPatCell_ = 0, savedSym_ = 0;  // as left by a GF card
};

}  // namespace

void datagn(Run& run, const StoredStructureReader& readStored) { GeometryReader(run, readStored).read(); }

}  // namespace zuv::geometry
