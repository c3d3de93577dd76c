// Writing and reading the numerical Green's function file.
//
// The file is a sequence of framed binary records (shared/binfile.hpp),
// little-endian: 32-bit integers, 8-byte doubles, the z direction cosines
// in 4-byte single precision as the tables hold them, complex values as two
// doubles.  In order:
//    1  counts (segments, segments per cell, patches, patches per cell),
//       wavelength and frequency, symmetry flag, ground (images, kind,
//       radials, constants, screen), number of load cards, comment lines
//    2-7   segments: centres; lengths, radii, x cosines; y cosines and
//          single-precision z cosines; connections; tags; loads (when any)
//    8-12  patches, in table order (last patch first): centres; t1x, area,
//          t1y; t1z and normal factor; t2x, t2y; t2z
//   13  storage layout of the matrix
//   14  the Sommerfeld grid (Sommerfeld ground only)
//   15  the symmetry transform (symmetric structures only)
//   16  pivots (or permutation), then the five comment lines
//   17- the factored matrix: in memory one record; the mode matrices one
//       record each; out-of-core factors block by block (forward blocks,
//       then reversed blocks, matrix by matrix).
//  last the checksum record (shared/checksum.hpp) of every record before it;
//       a file written before it existed ends with the matrix.
// Lengths are in wavelengths at the stored frequency.
//
// Reading checks every record against the counts of record 1 before any
// value is used: a missing or truncated file, one framed otherwise or one
// whose records have other lengths ends the run with a message, and no
// table of the new structure is touched until every record, the checksum
// included, has been read and checked.  The values that later steps use as
// indices (connections to patches, pivots) are checked too, so that a
// damaged file cannot make the program read outside its tables; and what
// the records must agree on is checked even in a file without checksum:
// the wavelength with the frequency, the ground kind with the images, the
// shapes of segments and patches (positive sizes, unit directions), pivots
// a factorization can have made, a stored grid with the ground constants.
//
// Writing goes to a temporary file next to NGF2D.ZUV (shared/safefile.hpp)
// that takes the name only when complete: a run that stops half-way, or is
// interrupted, leaves an earlier NGF file intact and no temporary file
// behind, and runs that write at once leave the whole file of one of them.
// A WG card replaces an earlier NGF file, but never a file of that name that
// is not one, nor a file the run itself reads or writes (whatever it is, it
// is left alone and the run ends).
#include "ngf/ngffile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "shared/binfile.hpp"
#include "shared/bytes.hpp"
#include "shared/checksum.hpp"
#include "shared/constants.hpp"
#include "shared/exit_status.hpp"
#include "shared/fatal.hpp"
#include "shared/safefile.hpp"
#include "solver/filemodes.hpp"
#include "solver/outcore.hpp"
#include "solver/store.hpp"

namespace zuv::ngf {

namespace {

constexpr std::size_t kHeaderBytes = 4 * 4 + 2 * 8 + 4 * 4 + 4 * 8 + 2 * 4;
constexpr int kCommentGroups = 95;  // 5 lines of 19 groups of 4 characters
constexpr int kMaxCells = 16;
constexpr double kHuge = 1.0e30;  // wavelengths: no stored length comes near it

using Pack = LeWriter<std::vector<unsigned char>>;
using Unpack = LeReader;

[[noreturn]] void read_error(Run& run, const std::string& why) {
    run.rpt.put(R"L(/, " ERROR - N.G.F. FILE NGF2D.ZUV: ", A)L", why);
    throw Fatal("THE N.G.F. FILE NGF2D.ZUV CANNOT BE USED - SEE THE REPORT");
}

// A disk that refuses the file ends the run as any file that cannot be
// written does (kExitWrite); a name that may not be replaced is an error of
// the input.
[[noreturn]] void write_error(Run& run, const std::string& why, int status = kExitInput) {
    run.rpt.put(R"L(/, " ERROR - N.G.F. FILE NGF2D.ZUV NOT WRITTEN: ", A)L", why);
    throw Fatal("THE N.G.F. FILE NGF2D.ZUV CANNOT BE WRITTEN - SEE THE REPORT", std::string(), status);
}

// The next record, which must hold exactly `want` bytes.
std::vector<unsigned char> record(Run& run, RecordFile& f, Checksum& sum, std::size_t want, int no) {
    std::vector<unsigned char> b(want);
    std::size_t len = 0;
    const RecordFile::Status st = f.read(b.data(), want, len);
    sum.add(b.data(), std::min(len, want));
    if (st == RecordFile::Status::End)
        read_error(run, "THE FILE ENDS BEFORE RECORD " + std::to_string(no) + " (TRUNCATED)");
    if (st == RecordFile::Status::Bad)
        read_error(run, "RECORD " + std::to_string(no) + " IS CUT OFF OR NOT FRAMED AS AN N.G.F. RECORD");
    if (len != want)
        read_error(run, "RECORD " + std::to_string(no) + " HOLDS " + std::to_string(len) + " BYTES WHERE " +
                            std::to_string(want) + " ARE EXPECTED (NOT AN N.G.F. FILE OF THIS STRUCTURE)");
    return b;
}

// Everything of the file but the factored matrix, as read and checked.
struct Image {
    int NS = 0, NSC = 0, NP = 0, NPC = 0;
    double WAVELEN = 0, FREQMHZ = 0;
    int SYMFLAG = 0, NIMAGE = 1, GNDTYPE = 0, NRADIAL = 0;
    double GNDEPS = 0, GNDSIG = 0, SCRLENM = 0, SCRRADM = 0;
    int NLD = 0, NCM = 0;
    std::vector<double> X, Y, Z, SI, BI, CAB, SAB;
    std::vector<float> SALP;
    std::vector<int> ICON1, ICON2, ITAG;
    std::vector<cplx> ZARRAY;
    std::vector<double> PX, PY, PZ, PT1X, PBI, PT1Y, PT1Z, PT2X, PT2Y, PT2Z;
    std::vector<float> PSALP;
    int mat[8] = {};  // MATMODE, NBLK, BLKCOLS, LASTCOLS, NBLKSYM, SYMCOLS, LASTSYMCOLS, IMAT
    bool hasGrid = false;
    Ggrid grid;
    std::vector<cplx> SYMMAT;
    std::vector<int> IP;
    std::string CMTEXT;
    Checksum sum;  // of the records read so far
    int neq() const { return NS + 2 * NP; }
    int npeq() const { return NSC + 2 * NPC; }
    int nop() const { return npeq() > 0 ? neq() / npeq() : 1; }
};

std::vector<double> doubles(Unpack& u, int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u.f64();
    return v;
}
std::vector<int> ints(Unpack& u, int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int& x : v) x = u.i32();
    return v;
}
std::vector<float> floats(Unpack& u, int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) x = u.f32();
    return v;
}

// The grid record: the payload of the grid file's one record.
std::string grid_payload(const Ggrid& g) {
    std::ostringstream s;
    ground::write_grid(s, g);
    return s.str().substr(4, static_cast<std::size_t>(ground::kGridPayload));  // without the frame and checksum
}

// The settings of record 1 that physics and the cards tie together: the
// wavelength is the speed of light over the frequency (both are stored);
// free space has no ground kind and no radial screen; the ground values are
// numbers.
void check_settings(Run& run, const Image& im) {
    if (!(std::fabs(im.WAVELEN * im.FREQMHZ - kLight) <= 1.0e-12 * kLight))
        read_error(run, "RECORD 1: THE WAVELENGTH IS NOT THAT OF THE FREQUENCY");
    const bool space = im.NIMAGE == 2 || (im.GNDTYPE == 0 && im.NRADIAL == 0);
    const bool numbers = std::isfinite(im.GNDEPS) && std::isfinite(im.GNDSIG) && std::isfinite(im.SCRLENM) &&
                         std::isfinite(im.SCRRADM);
    if (!space || !numbers) read_error(run, "RECORD 1: THE GROUND SETTINGS DO NOT DESCRIBE A GROUND");
}

// Segments: finite centres, positive lengths and radii, and unit direction
// cosines (the z cosine passed through single precision); patches: finite
// centres, positive areas and unit tangents.
void check_shapes(Run& run, const Image& im) {
    auto unit = [](double x, double y, double z, double tol) {
        const double n = x * x + y * y + z * z;
        return std::fabs(n - 1.0) <= tol;  // false for NaN too
    };
    auto finite = [](double x, double y, double z) { return std::isfinite(x + y + z); };
    for (int k = 0; k < im.NS; ++k) {
        if (!finite(im.X[k], im.Y[k], im.Z[k]) || !(im.SI[k] > 0.0 && im.SI[k] < kHuge) ||
            !(im.BI[k] > 0.0 && im.BI[k] < kHuge))
            read_error(run, "RECORDS 2-3: A SEGMENT HAS NO FINITE CENTRE, LENGTH OR RADIUS");
        if (!unit(im.CAB[k], im.SAB[k], static_cast<double>(im.SALP[k]), 1.0e-5))
            read_error(run, "RECORD 4: THE DIRECTION COSINES OF A SEGMENT ARE NOT THOSE OF A UNIT VECTOR");
    }
    for (int k = 0; k < im.NP; ++k) {
        if (!finite(im.PX[k], im.PY[k], im.PZ[k]) || !(im.PBI[k] > 0.0 && im.PBI[k] < kHuge))
            read_error(run, "RECORDS 8-9: A PATCH HAS NO FINITE CENTRE OR AREA");
        if (!unit(im.PT1X[k], im.PT1Y[k], im.PT1Z[k], 1.0e-9) || !unit(im.PT2X[k], im.PT2Y[k], im.PT2Z[k], 1.0e-9))
            read_error(run, "RECORDS 9-12: THE TANGENTS OF A PATCH ARE NOT UNIT VECTORS");
    }
}

void read_header(Run& run, RecordFile& f, Image& im) {
    const std::vector<unsigned char> h = record(run, f, im.sum, kHeaderBytes, 1);
    Unpack u{h.data()};
    im.NS = u.i32();
    im.NSC = u.i32();
    im.NP = u.i32();
    im.NPC = u.i32();
    im.WAVELEN = u.f64();
    im.FREQMHZ = u.f64();
    im.SYMFLAG = u.i32();
    im.NIMAGE = u.i32();
    im.GNDTYPE = u.i32();
    im.NRADIAL = u.i32();
    im.GNDEPS = u.f64();
    im.GNDSIG = u.f64();
    im.SCRLENM = u.f64();
    im.SCRRADM = u.f64();
    im.NLD = u.i32();
    im.NCM = u.i32();
    const Data& d = run.data;
    const bool counts = im.NS >= 0 && im.NP >= 0 && im.NSC >= 0 && im.NSC <= im.NS && im.NPC >= 0 &&
                        im.NPC <= im.NP &&
                        (static_cast<long long>(im.NS) + im.NP == 0 || static_cast<long long>(im.NSC) + im.NPC > 0);
    const bool values = std::isfinite(im.WAVELEN) && im.WAVELEN > 0 && std::isfinite(im.FREQMHZ) &&
                        im.FREQMHZ > 0 && (im.NIMAGE == 1 || im.NIMAGE == 2) && im.GNDTYPE >= 0 &&
                        im.GNDTYPE <= 2 && im.NRADIAL >= 0 && im.NLD >= 0 && im.NCM >= 0 && im.NCM <= 5;
    if (!counts || !values) read_error(run, "RECORD 1 DOES NOT DESCRIBE A STRUCTURE (NOT AN N.G.F. FILE)");
    if (static_cast<long long>(im.NS) + im.NP > d.NDIM)
        read_error(run, "THE STORED STRUCTURE OF " + std::to_string(im.NS) + " SEGMENTS AND " +
                            std::to_string(im.NP) + " PATCHES DOES NOT FIT THE TABLES OF THE SZ CARD");
    if (im.npeq() > 0 && (im.neq() % im.npeq() != 0 || im.nop() > kMaxCells))
        read_error(run, "RECORD 1: THE SYMMETRIC CELLS DO NOT DIVIDE THE STRUCTURE");
    check_settings(run, im);
}

void read_geometry(Run& run, RecordFile& f, Image& im) {
    const int ns = im.NS, np = im.NP;
    if (ns > 0) {
        auto r2 = record(run, f, im.sum, 24L * ns, 2);
        Unpack u2{r2.data()};
        im.X = doubles(u2, ns);
        im.Y = doubles(u2, ns);
        im.Z = doubles(u2, ns);
        auto r3 = record(run, f, im.sum, 24L * ns, 3);
        Unpack u3{r3.data()};
        im.SI = doubles(u3, ns);
        im.BI = doubles(u3, ns);
        im.CAB = doubles(u3, ns);
        auto r4 = record(run, f, im.sum, 12L * ns, 4);
        Unpack u4{r4.data()};
        im.SAB = doubles(u4, ns);
        im.SALP = floats(u4, ns);
        auto r5 = record(run, f, im.sum, 8L * ns, 5);
        Unpack u5{r5.data()};
        im.ICON1 = ints(u5, ns);
        im.ICON2 = ints(u5, ns);
        auto r6 = record(run, f, im.sum, 4L * ns, 6);
        Unpack u6{r6.data()};
        im.ITAG = ints(u6, ns);
        if (im.NLD != 0) {
            auto r7 = record(run, f, im.sum, 16L * ns, 7);
            Unpack u7{r7.data()};
            im.ZARRAY.resize(static_cast<std::size_t>(ns));
            for (cplx& z : im.ZARRAY) z = u7.c();
        }
        // Connections name segments of the structure or its patches.
        for (int i = 0; i < ns; ++i)
            for (int c : {im.ICON1[i], im.ICON2[i]}) {
                const bool seg = c >= -ns && c <= ns;
                const bool patch = c > 10000 && c <= 10000 + np;
                if (!seg && !patch) read_error(run, "RECORD 5: A SEGMENT IS JOINED TO ONE THAT DOES NOT EXIST");
            }
    }
    if (np > 0) {
        auto r8 = record(run, f, im.sum, 24L * np, 8);
        Unpack u8{r8.data()};
        im.PX = doubles(u8, np);
        im.PY = doubles(u8, np);
        im.PZ = doubles(u8, np);
        auto r9 = record(run, f, im.sum, 24L * np, 9);
        Unpack u9{r9.data()};
        im.PT1X = doubles(u9, np);
        im.PBI = doubles(u9, np);
        im.PT1Y = doubles(u9, np);
        auto r10 = record(run, f, im.sum, 12L * np, 10);
        Unpack u10{r10.data()};
        im.PT1Z = doubles(u10, np);
        im.PSALP = floats(u10, np);
        auto r11 = record(run, f, im.sum, 16L * np, 11);
        Unpack u11{r11.data()};
        im.PT2X = doubles(u11, np);
        im.PT2Y = doubles(u11, np);
        auto r12 = record(run, f, im.sum, 8L * np, 12);
        Unpack u12{r12.data()};
        im.PT2Z = doubles(u12, np);
    }
    check_shapes(run, im);
}

// Record 13 and what it must agree with: the unknowns of the structure and
// the matrix store of this run.
void read_layout(Run& run, RecordFile& f, Image& im) {
    auto r = record(run, f, im.sum, 32, 13);
    Unpack u{r.data()};
    for (int& v : im.mat) v = u.i32();
    const int mode = im.mat[0], nblk = im.mat[1], cols = im.mat[2], last = im.mat[3];
    const int nsym = im.mat[4], scols = im.mat[5], slast = im.mat[6];
    const long imat = im.mat[7];
    const int neq = im.neq(), npeq = im.npeq();
    bool ok = mode >= 1 && mode <= 5 && imat >= 0;
    if (ok && mode <= 2) ok = imat == static_cast<long>(neq) * npeq && (mode == 1) == (im.nop() == 1);
    if (ok && mode >= 3) {
        const int nrow = mode == 3 ? neq : npeq;
        ok = nblk >= 1 && cols >= 1 && last >= 1 && last <= cols &&
             static_cast<long long>(nblk - 1) * cols + last == npeq && nsym >= 1 && scols >= 1 && slast >= 1 &&
             slast <= scols && static_cast<long long>(nsym - 1) * scols + slast == nrow &&
             (mode == 3) == (im.nop() == 1) && (mode != 4 || nsym == 1) &&
             imat >= static_cast<long long>(nrow) * scols;
    }
    if (!ok) read_error(run, "RECORD 13: THE STORAGE LAYOUT DOES NOT FIT THE STORED STRUCTURE");
    if (imat > run.data.IRESRV)
        read_error(run, "THE STORED MATRIX NEEDS " + std::to_string(imat) +
                            " COMPLEX NUMBERS OF MATRIX STORAGE; THIS RUN HAS " + std::to_string(run.data.IRESRV));
}

// The pivots of each matrix of n rows: with `permutation`, the row order
// of the out-of-core factors (each row once); otherwise the interchange
// record of the factorization, where step i swaps row i with a row at or
// below it.
bool pivots_fit(const std::vector<int>& ip, int n, bool permutation) {
    if (n <= 0) return ip.empty();
    for (std::size_t m0 = 0; m0 < ip.size(); m0 += static_cast<std::size_t>(n)) {
        std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
        for (int i = 1; i <= n && m0 + static_cast<std::size_t>(i) <= ip.size(); ++i) {
            const int v = ip[m0 + static_cast<std::size_t>(i - 1)];
            if (permutation ? seen[static_cast<std::size_t>(v)]++ != 0 : v < i) return false;
        }
    }
    return true;
}

// A Sommerfeld grid stored with the structure was made for the ground of
// the stored constants at the stored frequency.
void check_grid_ground(Run& run, const Image& im) {
    const double sigma = im.GNDSIG < 0.0 ? -im.GNDSIG / (kSigmaFactor * im.WAVELEN) : im.GNDSIG;
    const cplx epsc = ground::permittivity(im.GNDEPS, sigma, im.WAVELEN);
    if (!(std::abs((im.grid.GRIDEPS - epsc) / epsc) < 1.0e-3))
        read_error(run, "RECORD 14: THE SOMMERFELD GRID IS NOT THAT OF THE STORED GROUND CONSTANTS");
}

void read_rest(Run& run, RecordFile& f, Image& im) {
    if (im.GNDTYPE == 2) {
        auto r = record(run, f, im.sum, static_cast<std::size_t>(ground::kGridPayload), 14);
        // the payload framed as the grid file frames it, for the grid's own checks
        Pack fr;
        fr.i32(static_cast<int>(ground::kGridPayload));
        fr.b.insert(fr.b.end(), r.begin(), r.end());
        fr.i32(static_cast<int>(ground::kGridPayload));
        std::istringstream s(std::string(fr.b.begin(), fr.b.end()));
        std::string why;
        if (!ground::read_grid(s, im.grid, why)) read_error(run, "RECORD 14 (SOMMERFELD GRID): " + why);
        im.hasGrid = true;
    }
    const int nop = im.nop();
    if (nop > 1) {
        auto r = record(run, f, im.sum, 16L * nop * nop, 15);
        Unpack u{r.data()};
        im.SYMMAT.resize(static_cast<std::size_t>(nop) * nop);
        for (cplx& z : im.SYMMAT) z = u.c();
    }
    const int neq = im.neq();
    auto r = record(run, f, im.sum, 4L * neq + 4 * kCommentGroups, 16);
    Unpack u{r.data()};
    im.IP = ints(u, neq);
    im.CMTEXT = u.text(4 * kCommentGroups);
    // pivots and permutations index the rows of their own matrix
    const int mode = im.mat[0];
    const int span = mode == 3 ? neq : im.npeq();
    for (int v : im.IP)
        if (v < 1 || v > span) read_error(run, "RECORD 16: A PIVOT INDEX LIES OUTSIDE ITS MATRIX");
    if (!pivots_fit(im.IP, span, mode == 3 || mode == 5))
        read_error(run, mode == 3 || mode == 5 ? "RECORD 16: THE ROW ORDER OF A MATRIX IS NOT A PERMUTATION"
                                               : "RECORD 16: A PIVOT ROW LIES ABOVE ITS ELIMINATION STEP");
    if (im.hasGrid) check_grid_ground(run, im);
}

// The factored matrix: held in memory (into `mat`), or onto scratch unit 13.
void read_matrix(Run& run, RecordFile& f, Image& im, std::vector<cplx>& mat) {
    const int mode = im.mat[0];
    const int neq = im.neq(), npeq = im.npeq(), nop = im.nop();
    if (mode <= 2) {
        const std::size_t n = static_cast<std::size_t>(neq) * npeq;
        const std::vector<unsigned char> b = record(run, f, im.sum, 16 * n, 17);
        Unpack u{b.data()};
        mat.resize(n);
        for (cplx& z : mat) z = u.c();
        return;
    }
    RecordFile& u13 = run.scratch.unit(13);
    u13.rewind();
    const long per = mode == 4 ? static_cast<long>(npeq) * npeq
                               : static_cast<long>(mode == 3 ? neq : npeq) * im.mat[5];
    const int count = mode == 4 ? nop : nop * 2 * im.mat[4];
    std::vector<cplx> blk(static_cast<std::size_t>(per));
    for (int k = 1; k <= count; ++k) {
        const std::vector<unsigned char> b = record(run, f, im.sum, 16 * blk.size(), 17 + (k - 1));
        Unpack u{b.data()};
        for (cplx& z : blk) z = u.c();
        solver::blckot(run, blk.data(), 13, per);
    }
    u13.rewind();
}

// After the matrix: the end of a file written before the checksum record
// existed, or that record, which must match every record before it.
void read_checksum(Run& run, RecordFile& f, const Image& im) {
    unsigned char rec[Checksum::kRecordBytes];
    std::size_t len = 0;
    const RecordFile::Status st = f.read(rec, sizeof rec, len);
    if (st == RecordFile::Status::End) return;
    if (st == RecordFile::Status::Bad)
        read_error(run, "THE RECORD AFTER THE MATRIX IS CUT OFF OR NOT FRAMED AS AN N.G.F. RECORD");
    if (!Checksum::is_record(rec, len))
        read_error(run, "THE MATRIX IS FOLLOWED BY A RECORD THAT IS NOT ITS CHECKSUM (NOT AN N.G.F. FILE OF THIS STRUCTURE)");
    if (!im.sum.matches(rec)) read_error(run, "THE FILE DOES NOT MATCH ITS CHECKSUM (IT IS DAMAGED)");
    if (f.read(rec, 0, len) != RecordFile::Status::End) read_error(run, "THE FILE GOES ON AFTER ITS CHECKSUM RECORD");
}

// Tables of the new structure from the checked image, and the store of the
// stored matrix with the factorization that solves with it.
void apply(Run& run, const Image& im, const std::vector<cplx>& mat) {
    Data& d = run.data;
    Angl& a = run.angl;
    const double L = im.WAVELEN;
    d.NSEG = d.NSEGNGF = im.NS;
    d.NPAT = d.NPATNGF = im.NP;
    d.NSEGCELL = im.NSC;
    d.NPATCELL = im.NPC;
    d.SYMFLAG = im.SYMFLAG;
    d.WAVELEN = L;
    run.save.FREQMHZ = im.FREQMHZ;
    run.gnd.NIMAGE = im.NIMAGE;
    run.gnd.GNDTYPE = im.GNDTYPE;
    run.gnd.NRADIAL = im.NRADIAL;
    run.save.GNDEPS = im.GNDEPS;
    run.save.GNDSIG = im.GNDSIG;
    run.save.SCRLENM = im.SCRLENM;
    run.save.SCRRADM = im.SCRRADM;
    run.zload.NLDNGF = im.NLD;
    for (int i = 1; i <= im.NS; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        // the stored centre form back to end points in metres
        const double h = 0.5 * im.SI[k] * L;
        const double cx = L * im.X[k], cy = L * im.Y[k], cz = L * im.Z[k];
        const double ux = im.CAB[k], uy = im.SAB[k], uz = static_cast<double>(im.SALP[k]);
        d.X(i) = cx - h * ux;
        d.Y(i) = cy - h * uy;
        d.Z(i) = cz - h * uz;
        d.X2(i) = h * ux + cx;
        d.Y2(i) = h * uy + cy;
        d.Z2(i) = h * uz + cz;
        d.BI(i) = L * im.BI[k];
        d.SI(i) = im.SI[k] * L;
        d.CAB(i) = ux;
        d.SAB(i) = uy;
        a.SALP(i) = im.SALP[k];
        d.ICON1(i) = im.ICON1[k];
        d.ICON2(i) = im.ICON2[k];
        d.ITAG(i) = im.ITAG[k];
        run.zload.ZARRAY(i) = im.NLD != 0 ? im.ZARRAY[k] : cplx{};
    }
    for (int q = 0; q < im.NP; ++q) {
        const int j = d.NDIM + 1 - im.NP + q;  // patch NP first
        const std::size_t k = static_cast<std::size_t>(q);
        d.X(j) = im.PX[k] * L;
        d.Y(j) = im.PY[k] * L;
        d.Z(j) = im.PZ[k] * L;
        d.BI(j) = im.PBI[k] * L * L;
        d.T1X(j) = im.PT1X[k];
        d.T1Y(j) = im.PT1Y[k];
        d.T1Z(j) = im.PT1Z[k];
        d.T2X(j) = im.PT2X[k];
        d.T2Y(j) = im.PT2Y[k];
        d.T2Z(j) = im.PT2Z[k];
        a.SALP(j) = im.PSALP[k];
    }
    Matpar& mp = run.matpar;
    mp.MATMODE = im.mat[0];
    mp.NBLK = im.mat[1];
    mp.BLKCOLS = im.mat[2];
    mp.LASTCOLS = im.mat[3];
    mp.NBLKSYM = im.mat[4];
    mp.SYMCOLS = im.mat[5];
    mp.LASTSYMCOLS = im.mat[6];
    mp.IMAT = im.mat[7];
    if (mp.MATMODE <= 2) {
        auto store = std::make_unique<solver::MemoryStore>(im.neq(), im.npeq(), im.npeq());
        std::copy(mat.begin(), mat.end(), store->data());
        run.cmb.store = std::move(store);
        run.cmb.lu = solver::make_factorization(mp);
    } else {
        // forward and reversed blocks of every matrix are all on unit 13
        run.cmb.store = solver::make_file_store(run, im.neq(), im.npeq());
        run.cmb.lu = solver::make_file_factorization(run, 13, 13);
    }
    if (im.hasGrid) run.ggrid = im.grid;
    const int nop = im.nop();
    for (int m = 1; m <= nop && nop > 1; ++m)
        for (int c = 1; c <= nop; ++c) run.smat(m, c) = im.SYMMAT[(m - 1) + static_cast<std::size_t>(c - 1) * nop];
    for (int i = 1; i <= im.neq(); ++i) run.save.IP(i) = im.IP[static_cast<std::size_t>(i - 1)];
    Prog& p = run.prog;
    p.NCMTEXT = im.NCM;
    for (int k = 0; k < 5; ++k) p.CMTEXT[k] = im.CMTEXT.substr(76 * k, 76);
}

std::vector<std::string> groups_of(const std::string& line) {
    std::vector<std::string> g;
    for (int k = 0; k < 19; ++k) g.push_back(line.size() >= 4u * (k + 1) ? line.substr(4 * k, 4) : "    ");
    return g;
}

// A comment line from the file as the box shows it: control bytes (which a
// damaged or foreign file may hold, and which would act on a terminal that
// shows the report) each as a '?', so that the box keeps its columns.
std::string printable(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return line;
}

void summary_box(Run& run, const Image& im) {
    Report& r = run.rpt;
    const char* border = R"L(5X, "**************************************************", "**********************************")L";
    const char* empty = R"L(5X, "**", 80X, "**")L";
    r.put("/, /, /, /");
    r.put(border);
    r.put(border);
    r.put(empty);
    r.put(R"L(5X, "** NUMERICAL GREEN'S FUNCTION", 53X, "**", /, 5X, "** NO. SEGMENTS =", I4, 10X, "NO. PATCHES =", I4, 34X, "**")L",
          im.NS, im.NP);
    if (im.nop() > 1) r.put(R"L(5X, "** NO. SYMMETRIC SECTIONS =", I4, 51X, "**")L", im.nop());
    r.put(R"L(5X, "** N.G.F. MATRIX -  CORE STORAGE =", I7, " COMPLEX NUMBERS,  CASE", I2, 16X, "**")L", im.mat[7],
          im.mat[0]);
    if (im.mat[0] > 2)
        r.put(R"L(5X, "**", 19X, "MATRIX SIZE =", I7, " COMPLEX NUMBERS", 25X, "**")L",
              static_cast<long long>(im.npeq()) * im.neq());
    r.put(R"L(5X, "** FREQUENCY =", 1P, E12.5, " MHZ.", 51X, "**")L", im.FREQMHZ);
    if (im.NIMAGE == 2) {
        if (im.GNDTYPE == 1) r.put(R"L(5X, "** PERFECT GROUND", 65X, "**")L");
        else if (im.GNDTYPE == 0)
            r.put(R"L(5X, "** FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION", 27X, "**")L");
        else r.put(R"L(5X, "** FINITE GROUND.  SOMMERFELD SOLUTION", 44X, "**")L");
        if (im.GNDTYPE != 1)
            r.put(R"L(5X, "** GROUND PARAMETERS - DIELECTRIC CONSTANT =", 1P, E12.5, 26X, "**", /, 5X, "**", 21X, "CONDUCTIVITY =", E12.5, " MHOS/M.", 25X, "**")L",
                  im.GNDEPS, im.GNDSIG);
    }
    r.put(empty);
    for (int k = 1; k <= im.NCM; ++k)
        r.put(R"L(5X, "** ", 19A4, " **")L", groups_of(printable(im.CMTEXT.substr(76 * (k - 1), 76))));
    r.put(empty);
    r.put(border);
    r.put(border);
    r.put("/, /, /, /");
}

void segment_ends(Run& run) {
    const Data& d = run.data;
    run.rpt.put(R"L(39X, "NUMERICAL GREEN'S FUNCTION DATA", /, 41X, "COORDINATES OF SEGMENT ENDS", /, 51X, "(METERS)", /, 5X, "SEG.", 11X, "- - - END ONE - - -", 26X, "- - - END TWO - - -", /, 6X, "NO.", 6X, "X", 14X, "Y", 14X, "Z", 14X, "X", 14X, "Y", 14X, "Z")L");
    for (int i = 1; i <= d.NSEGNGF; ++i)
        run.rpt.put("1X, I7, 1P, 6E15.6", i, d.X(i), d.Y(i), d.Z(i), d.X2(i), d.Y2(i), d.Z2(i));
}

// An existing file of the NGF name is one when it starts with a record of
// the length of the header.
bool is_ngf_file(const std::string& path) {
    RecordFile f = RecordFile::open_read(path);
    if (!f.open()) return false;
    std::vector<unsigned char> b(kHeaderBytes);
    std::size_t len = 0;
    return f.read(b.data(), b.size(), len) == RecordFile::Status::Ok && len == kHeaderBytes;
}

// What may stand under the NGF name for a new NGF file to replace it: only
// an earlier NGF file, and none the run itself reads or writes under another
// name (the deck, the report).
std::string may_replace(const std::string& path, const struct stat& st, const KnownFiles& keep) {
    if (!S_ISREG(st.st_mode)) return "A FILE OF THAT NAME EXISTS AND IS NOT A REGULAR FILE; IT IS LEFT AS IT IS";
    if (const std::string k = keep.name_of(st); !k.empty()) return "A FILE OF THAT NAME IS " + k + ", A FILE OF THE RUN ITSELF";
    if (!is_ngf_file(path)) return "A FILE OF THAT NAME EXISTS AND IS NOT AN N.G.F. FILE; IT IS LEFT AS IT IS";
    return {};
}

// The records of an NGF file go out through one writer, which also keeps the
// running checksum that the file's last record carries.
struct RecordWriter {
    RecordFile& f;
    Checksum& sum;
    void put(const Pack& p) {
        f.write(p.b.data(), p.b.size());
        sum.add(p.b.data(), p.b.size());
    }
    void put_values(const cplx* v, long n) {
        Pack p;
        p.b.reserve(static_cast<std::size_t>(n) * 16);
        for (long k = 0; k < n; ++k) p.c(v[k]);
        put(p);
    }
};

// Sizes of the stored structure and its matrix.
struct Extent {
    int ns, np, neq, npeq, nop;
    explicit Extent(const Data& d)
        : ns(d.NSEG), np(d.NPAT), neq(d.NSEG + 2 * d.NPAT), npeq(d.NSEGCELL + 2 * d.NPATCELL),
          nop(npeq > 0 ? neq / npeq : 1) {}
};

// Counts, frequency, symmetry, ground and the load and comment counts.
void write_header(const Run& run, RecordWriter& w) {
    const Data& d = run.data;
    Pack r1;
    for (int v : {d.NSEG, d.NSEGCELL, d.NPAT, d.NPATCELL}) r1.i32(v);
    r1.f64(d.WAVELEN);
    r1.f64(run.save.FREQMHZ);
    for (int v : {d.SYMFLAG, run.gnd.NIMAGE, run.gnd.GNDTYPE, run.gnd.NRADIAL}) r1.i32(v);
    for (double v : {run.save.GNDEPS, run.save.GNDSIG, run.save.SCRLENM, run.save.SCRRADM}) r1.f64(v);
    r1.i32(run.zload.NLDCARD);
    r1.i32(run.prog.NCMTEXT);
    w.put(r1);
}

// Wire segments: centres, direction cosines and radii, connections, tags,
// and the segment loads when the deck has any.
void write_segments(const Run& run, RecordWriter& w) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    const int ns = d.NSEG;
    Pack r2, r3, r4, r5, r6, r7;
    for (const Table<double>* t : {&d.X, &d.Y, &d.Z})
        for (int i = 1; i <= ns; ++i) r2.f64((*t)(i));
    for (const Table<double>* t : {&d.SI, &d.BI, &d.CAB})
        for (int i = 1; i <= ns; ++i) r3.f64((*t)(i));
    for (int i = 1; i <= ns; ++i) r4.f64(d.SAB(i));
    for (int i = 1; i <= ns; ++i) r4.f32(a.SALP(i));
    for (int i = 1; i <= ns; ++i) r5.i32(d.ICON1(i));
    for (int i = 1; i <= ns; ++i) r5.i32(d.ICON2(i));
    for (int i = 1; i <= ns; ++i) r6.i32(d.ITAG(i));
    for (const Pack* p : {&r2, &r3, &r4, &r5, &r6}) w.put(*p);
    if (run.zload.NLDCARD > 0) {
        for (int i = 1; i <= ns; ++i) r7.c(run.zload.ZARRAY(i));
        w.put(r7);
    }
}

// Surface patches: centres, areas and the two unit tangents.
void write_patches(const Run& run, RecordWriter& w) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    const int j0 = d.NDIM + 1 - d.NPAT;
    Pack r8, r9, r10, r11, r12;
    auto run_of = [&](Pack& p, const Table<double>& t) {
        for (int j = j0; j <= d.NDIM; ++j) p.f64(t(j));
    };
    run_of(r8, d.X);
    run_of(r8, d.Y);
    run_of(r8, d.Z);
    run_of(r9, d.T1X);
    run_of(r9, d.BI);
    run_of(r9, d.T1Y);
    run_of(r10, d.T1Z);
    for (int j = j0; j <= d.NDIM; ++j) r10.f32(a.SALP(j));
    run_of(r11, d.T2X);
    run_of(r11, d.T2Y);
    run_of(r12, d.T2Z);
    for (const Pack* p : {&r8, &r9, &r10, &r11, &r12}) w.put(*p);
}

// How the matrix is stored: in core or in blocks on scratch files.
void write_layout(const Matpar& mp, RecordWriter& w) {
    Pack r13;
    for (long v : {static_cast<long>(mp.MATMODE), static_cast<long>(mp.NBLK), static_cast<long>(mp.BLKCOLS),
                   static_cast<long>(mp.LASTCOLS), static_cast<long>(mp.NBLKSYM), static_cast<long>(mp.SYMCOLS),
                   static_cast<long>(mp.LASTSYMCOLS), mp.IMAT})
        r13.i32(static_cast<int>(v));
    w.put(r13);
}

// The transform between symmetric sections and the structure's currents.
void write_symmetry_transform(const Run& run, int nop, RecordWriter& w) {
    Pack r15;
    for (int c = 1; c <= nop; ++c)
        for (int m = 1; m <= nop; ++m) {
            // row and column 1 of the transform are ones, never stored in SYMMAT
            const cplx v = (m == 1 || c == 1) ? cplx(1.0, 0.0) : run.smat(m, c);
            r15.c(v);
        }
    w.put(r15);
}

// The pivots of the factored matrix and the comment lines of the deck.
void write_pivots_and_comments(const Run& run, int neq, RecordWriter& w) {
    Pack r16;
    for (int i = 1; i <= neq; ++i) r16.i32(run.save.IP(i));
    for (int k = 0; k < 5; ++k) {
        std::string line = run.prog.CMTEXT[k];
        line.resize(76, ' ');
        r16.text(line);
    }
    w.put(r16);
}

// A factored matrix held in blocks on the scratch files: with one block per
// symmetric section (mode 4) on unit 13, otherwise the forward and reversed
// blocks of every section on units 13 and 14.
void write_matrix_blocks(Run& run, const Extent& e, RecordWriter& w) {
    const Matpar& mp = run.matpar;
    ScratchUnits& su = run.scratch;
    std::vector<cplx> buf;
    if (mp.MATMODE == 4) {
        su.unit(13).rewind();
        const long n = static_cast<long>(e.npeq) * e.npeq;
        buf.resize(static_cast<std::size_t>(n));
        for (int k = 1; k <= e.nop; ++k) {
            int neof = 201;
            solver::blckin(run, buf.data(), 13, n, 1, neof);
            w.put_values(buf.data(), n);
        }
        su.unit(13).rewind();
        return;
    }
    su.unit(13).rewind();
    su.unit(14).rewind();
    const long n = static_cast<long>(mp.MATMODE == 3 ? e.neq : e.npeq) * mp.SYMCOLS;
    buf.resize(static_cast<std::size_t>(n));
    for (int k = 1; k <= e.nop; ++k)
        for (int u : {13, 14})
            for (int b = 1; b <= mp.NBLKSYM; ++b) {
                int neof = u == 13 ? 203 : 205;
                solver::blckin(run, buf.data(), u, n, 1, neof);
                w.put_values(buf.data(), n);
            }
    su.unit(13).rewind();
    su.unit(14).rewind();
}

void write_records(Run& run, RecordFile& f, Checksum& sum) {
    RecordWriter w{f, sum};
    const Extent e(run.data);
    write_header(run, w);
    if (e.ns > 0) write_segments(run, w);
    if (e.np > 0) write_patches(run, w);
    write_layout(run.matpar, w);
    if (run.gnd.GNDTYPE == 2) {
        Pack r14;
        r14.text(grid_payload(run.ggrid));
        w.put(r14);
    }
    if (e.nop > 1) write_symmetry_transform(run, e.nop, w);
    write_pivots_and_comments(run, e.neq, w);
    if (run.matpar.MATMODE <= 2) w.put_values(run.cmb.store->whole().a, static_cast<long>(e.neq) * e.npeq);
    else write_matrix_blocks(run, e, w);
}

}  // namespace

void gfout(Run& run) {
    const std::string name = kNgfFileName;
    // said before the matrix is written; the publishing step checks again
    const KnownFiles keep(run.opts.files);
    if (struct stat st {}; ::lstat(name.c_str(), &st) == 0) {
        if (std::string why = may_replace(name, st, keep); !why.empty()) write_error(run, why);
    }
    std::unique_ptr<StagedFile> staged;
    try {
        staged = std::make_unique<StagedFile>(name);
    } catch (const FileRefused& e) {
        write_error(run, std::string("IT CANNOT BE CREATED: ") + e.what());
    }
    try {
        RecordFile f = RecordFile::over(staged->fd());
        if (!f.open()) throw std::runtime_error(std::strerror(errno));
        Checksum sum;
        write_records(run, f, sum);
        const std::string end = sum.record();
        f.write(end.data(), end.size());
    } catch (const Fatal&) {
        throw;
    } catch (const std::exception& e) {
        write_error(run, std::string("WRITING FAILED: ") + e.what(), kExitWrite);
    }
    try {
        staged->publish([&keep](const std::string& path, const struct stat& st) { return may_replace(path, st, keep); });
    } catch (const FileRefused& e) {
        write_error(run, e.what());
    }
    run.rpt.put(R"L(/, /, /, " ****NUMERICAL GREEN'S FUNCTION FILE ON TAPE", I3, "****,", /, 5X, "MATRIX STORAGE -", I7, " COMPLEX NUMBERS", /, /, /)L",
                20, run.matpar.IMAT);
}

void gfil(Run& run, int printFlag) {
    std::string why;
    RecordFile f = RecordFile::open_read(kNgfFileName, &why);
    if (!f.open()) read_error(run, "THE FILE CANNOT BE OPENED: " + why);
    Image im;
    read_header(run, f, im);
    read_geometry(run, f, im);
    read_layout(run, f, im);
    read_rest(run, f, im);
    std::vector<cplx> mat;
    read_matrix(run, f, im, mat);
    read_checksum(run, f, im);
    apply(run, im, mat);
    summary_box(run, im);
    if (printFlag != 0) segment_ends(run);
}

}  // namespace zuv::ngf
