// The program-wide groups.
//
// Each group is a plain struct whose members carry the names the program uses
// for them (upper case for tables and scalars).  One run state (Run, run.hpp)
// owns one of each; routines receive the groups they read and write by
// reference.  Per-segment tables are created after the SZ card with the
// capacity NDIM (segments + 2 x patches) and live until the next structure.
//
// Working records of the field routines (dataj, segj, tmi, tmh, incom, the
// Sommerfeld interpolation state) are not here: they belong to an evaluation
// context (eval.hpp), one per thread.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/matstore.hpp"
#include "shared/table.hpp"

namespace zuv {

using cplx = std::complex<double>;

// angl: z direction cosine of a segment; for a patch the sign of its normal.
// Single precision: values round on storing.
struct Angl {
    Table<float> SALP;
};

// Solutions of excitations still to come, found together ahead of time:
// one substitution for many right-hand sides runs on level-3 BLAS and on all
// cores, where one at a time would not.  Each solution is kept with the
// right-hand side it solves; it is handed out only for exactly that
// right-hand side (bit for bit), in order, so a solution found ahead can
// never stand in for another.  The owner empties the list before the
// factorization it was found with changes.
struct SolvedAhead {
    long len = 0;              // equations per vector
    int count = 0, next = 0;   // vectors held; the next one to hand out
    std::vector<cplx> rhs, x;  // count vectors of len values each

    void clear() {
        count = next = 0;
        std::vector<cplx>().swap(rhs);
        std::vector<cplx>().swap(x);
    }
    // Replaces b(0..n-1) by its solution when the next solution held is
    // that of b; false (b untouched) otherwise.
    bool take(cplx* b, long n) {
        if (next >= count || n != len) return false;
        const cplx* r = rhs.data() + static_cast<std::size_t>(next) * len;
        // (an empty vector may have no storage: nothing to compare then)
        if (n > 0 && std::memcmp(r, b, static_cast<std::size_t>(n) * sizeof(cplx)) != 0) return false;
        const cplx* s = x.data() + static_cast<std::size_t>(next) * len;
        std::copy(s, s + n, b);
        ++next;
        return true;
    }
};

// crnt: current expansion coefficients and the solution vector.
struct Crnt {
    Table<double> AIR, AII, BIR, BII, CIR, CII;
    Table<cplx> CUR;  // 3 x NDIM
    SolvedAhead ahead;  // solutions of the coming excitations of a sweep
};

// cmb: the interaction matrix store and its factorization, both chosen by
// the storage planner with the layout (matstore.hpp).  IRESRV is the
// capacity the layout may use; the store holds only what the layout needs.
struct Cmb {
    std::unique_ptr<MatrixStore> store;
    std::unique_ptr<Factorization> lu;
    // With an NGF file: the places of the new blocks B, C, D and their work
    // area, numbered as places of the matrix store (IB11, IC11, ... of
    // matpar); place p is NGFCM[p - 1 - NGFBASE].
    std::vector<cplx> NGFCM;
    long NGFBASE = 0;

    Cmb() = default;
    // A copy has a store of the same layout of its own, not yet filled.
    Cmb(const Cmb& o)
        : store(o.store ? o.store->fresh() : nullptr), lu(o.lu ? o.lu->fresh() : nullptr),
          NGFCM(o.NGFCM), NGFBASE(o.NGFBASE) {}
    Cmb& operator=(Cmb&&) = default;
};

// data: counts, segment table and patch table (patch p at NDIM + 1 - p).
struct Data {
    int NDIM = 0;
    int NSEG = 0, NPAT = 0;
    int NSEGCELL = 0, NPATCELL = 0;
    int SYMFLAG = 0;
    int NSEGNGF = 0, NPATNGF = 0;
    double WAVELEN = 1.0;  // metres
    long IRESRV = 0;       // capacity of the matrix store in complex elements (NDIM x NDIM)

    Table<double> X, Y, Z, SI, BI;
    Table<double> X2, Y2, Z2, CAB, SAB;
    Table<double> T1X, T1Y, T1Z, T2X, T2Y, T2Z;
    Table<int> ICON1, ICON2, ITAG;  // 2 x NDIM each
    Table<int> ICONX;               // NDIM

    // Connections between new geometry and a structure read from an NGF
    // file, recorded by the connectivity pass.
    Fixed<int, 50> CONSEG{};
    int NCONSEG = 0;
    Fixed<int, 10> CONPAT{};
    int NCONPAT = 0;
};

// matpar: storage layout of the matrix (set by the block planner).
struct Matpar {
    int MATMODE = 1;
    int NBLK = 1, BLKCOLS = 0, LASTCOLS = 0;
    int NBLKSYM = 1, SYMCOLS = 0, LASTSYMCOLS = 0;
    long IMAT = 0;
    int ICASX = 0;
    int NBLKROW = 0, BLKROWS = 0, LASTROWS = 0;
    int NBLKRC = 0, BLKRC = 0, LASTRC = 0;
    // first places in CM of the NGF partitions and its work area
    long IB11 = 1, IC11 = 1, ID11 = 1, IX11 = 1;
};

// smat: symmetry transform, row m (mode), column c (cell), 1-based.
struct Smat {
    std::array<cplx, 256> SYMMAT{};
    cplx& operator()(int m, int c) { return SYMMAT[(m - 1) + (c - 1) * 16]; }
    const cplx& operator()(int m, int c) const { return SYMMAT[(m - 1) + (c - 1) * 16]; }
};

// save: pivots of the factored matrix, frequency and ground constants.
struct Save {
    Table<int> IP;  // 2 x NDIM
    double FREQMHZ = 299.8f;
    double GNDEPS = 0.0, GNDSIG = 0.0;
    double SCRLENM = 0.0, SCRRADM = 0.0;
};

// scratm: work vector of the solvers (2 x NDIM).
struct Scratm {
    Table<cplx> D;
};

// zload: segment loads (impedance per wavelength of wire) and load counts.
struct Zload {
    Table<cplx> ZARRAY;
    int NLDCARD = 0;
    int NLDNGF = 0;
};

// gnd: ground description used by the field routines.
struct Gnd {
    int GNDTYPE = 0;  // 0 reflection coefficients, 1 perfect, 2 Sommerfeld
    int NIMAGE = 1;   // 1 free space, 2 ground present
    int NRADIAL = 0;
    int FARMODE = -1; // far-field ground model / RP mode
    cplx ZSURF{1.0, 0.0}, ZSURF2{1.0, 0.0};
    cplx FRATIO{1.0, 0.0};
    cplx SCRT1{0.0, 0.0};
    double SCRT2 = 0.0;
    double SCRLEN = 0.0, SCRRAD = 0.0;
    double CLIFFX = 0.0, CLIFFZ = 0.0;
};

// gwav: inputs of the Norton ground-wave formulas.
struct Gwav {
    cplx GWU{1.0, 0.0}, GWU2{1.0, 0.0};
    cplx GWXX1{0.0, 0.0}, GWXX2{0.0, 0.0};
    double GWR1 = 0.0, GWR2 = 0.0, GWZMH = 0.0, GWZPH = 0.0;
};

// ggrid: the Sommerfeld correction grid, read once per run.
struct Ggrid {
    std::array<cplx, 11 * 10 * 4> GRID1{};
    std::array<cplx, 17 * 5 * 4> GRID2{};
    std::array<cplx, 9 * 8 * 4> GRID3{};
    cplx GRIDEPS{0.0, 0.0};
    Fixed<double, 3> GRIDDX{}, GRIDDY{}, GRIDX0{}, GRIDY0{};
    Fixed<int, 3> GRIDNX{}, GRIDNY{};  // GRIDNX(1) == 0: not read yet
};

// fpat: near-field and far-field requests and the powers of the solution.
struct Fpat {
    // near fields
    int NEARMODE = -1, NEARKIND = 0;
    int NNEARX = 0, NNEARY = 0, NNEARZ = 0;
    double NEARX = 0, NEARY = 0, NEARZ = 0, NEARDX = 0, NEARDY = 0, NEARDZ = 0;
    // far fields (FARMODE lives in gnd)
    int NTHETA = 1, NPHI = 1;
    double THETA0 = 0, PHI0 = 0, DTHETA = 0, DPHI = 0, RFIELD = 0, GNORM = 0;
    int GAINKIND = 0, AVGMODE = 0, NORMTYPE = 0, AXISKIND = 0;
    // second medium (cliff)
    double EPS2 = 0, COND2 = 0, CLIFFXM = 0, CLIFFZM = 0;
    // excitation of the last EX card
    int EXTYPE = 0;
    int NEXCTH = 0, NEXCPH = 0;
    double EXCIT1 = 0, EXCIT2 = 0, EXCIT3 = 0, EXCIT4 = 0, EXCIT5 = 0, EXCIT6 = 0;
    // powers of the current solution (watts)
    double PINPUT = 0, PNETLOSS = 0, PSTRLOSS = 0;
};

// netcx: networks and transmission lines, and the solution results.
struct Netcx {
    int NNETWK = 0;
    Fixed<int, 30> NETTYPE{}, NETSEG1{}, NETSEG2{};
    Fixed<double, 30> NETPAR1{}, NETPAR2{}, NETPAR3{}, NETPAR4{}, NETPAR5{}, NETPAR6{};
    int NETSOLVED = 0, NETPRINT = 0, NETASYM = 0;
    cplx ZINPUT{0.0, 0.0};
    double PWRIN = 0.0, PWRNET = 0.0;

    // Kept between calls so that a new excitation reuses the factored
    // network matrix (valid while NETSOLVED is non-zero).
    std::array<cplx, 900> NETMAT{};  // 30 x 30 column-major, 1-based via netmat(i, j)
    cplx& netmat(int i, int j) { return NETMAT[(i - 1) + (j - 1) * 30]; }
    Fixed<int, 30> NETPIV{};
    Fixed<int, 30> NETEQSEG{}, NETSRCSEG{};
    Fixed<cplx, 30> NETSRCV{}, NETRHS{};
    int NNETEQ = 0, NNETSRC = 0;
};

// vsorc: voltage sources of the EX cards and the applied current-slope list.
struct Vsorc {
    int NAPPSRC = 0;
    Fixed<int, 30> APPSEG{};
    Fixed<cplx, 30> APPVOLT{};
    int NSLPSRC = 0;
    Fixed<int, 30> SLPSEG{};
    Fixed<cplx, 30> SLPVOLT{};
    int NSLPAPP = 0;
    Fixed<int, 30> SLPAPPSEG{};
    Fixed<cplx, 30> SLPAPPVOLT{};
};

// yparm: coupling ports and their admittances.
struct Yparm {
    int NCPSEG = 0;
    Fixed<int, 5> CPTAG{}, CPSEG{};
    int CPCOUNT = 0;
    Fixed<cplx, 5> CPYSELF{};
    Fixed<cplx, 20> CPYMUT{};
};

}  // namespace zuv
