// Storage layout of the interaction matrix and the solution of structures
// built from identical symmetric cells.
//
// A structure of NCELL cells that map onto one another by a rotation about
// the z axis (or by reflections in coordinate planes) has a matrix of
// NCELL x NCELL blocks of size NEQCELL that depend only on the difference of
// the cell numbers (rotation: block circulant) or follow a Hadamard sign
// pattern (planes).  Such a matrix is diagonalised blockwise by a discrete
// Fourier transform over the cells (rotation) or a Walsh-Hadamard transform
// (planes); SYMMAT holds that transform.  The fill combines the first cell's
// equations into the NCELL "mode" matrices, factrs factors each mode on its
// own, and solves transforms a right-hand side into modes, solves mode by
// mode and transforms back.  The cost falls from (NCELL NEQCELL)^3 to
// NCELL NEQCELL^3.
//
// fblock also decides whether the matrix fits in memory, and creates the
// store and the factorization of the layout: in memory, or on scratch files
// (filemodes.hpp) for MATMODE 3, 4 and 5.
#include "solver/symsol.hpp"

#include <algorithm>
#include <cmath>

#include "parallel/distlu.hpp"
#include "shared/fatal.hpp"
#include "solver/filemodes.hpp"
#include "solver/lu.hpp"
#include "solver/store.hpp"

namespace zuv::solver {

namespace {

constexpr int kMaxCells = 16;  // SYMMAT is 16 x 16

[[noreturn]] void insufficient_storage(Run& run, int nrow, int ncol) {
    run.rpt.put(R"L(" ERROR - INSUFFICIENT STORAGE FOR MATRIX", 2I5)L", nrow, ncol);
    throw Fatal{};
}

[[noreturn]] void no_store(Run& run) {
    run.rpt.put(R"L(" ERROR - NO MATRIX STORE FOR STORAGE MODE", I2)L", run.matpar.MATMODE);
    throw Fatal{};
}

// Number of blocks of `cols` columns and the width of the last one.
void blocking(int nrow, int cols, int& nblk, int& lastcols) {
    nblk = (nrow - 1) / cols + 1;
    lastcols = nrow - (nblk - 1) * cols;
}

// The symmetry transform of NCELL cells.
void build_symmat(Run& run, int ncell, int ipsym) {
    Smat& s = run.smat;
    if (ipsym <= 0) {
        // Rotation: the discrete Fourier transform over the cells,
        // SYMMAT(m, c) = exp(j 2 pi (m-1)(c-1) / NCELL).
        const double phi = 6.2831853072 / ncell;
        for (int i = 2; i <= ncell; ++i)
            for (int j = i; j <= ncell; ++j) {
                const double arg = phi * (i - 1) * (j - 1);
                s(i, j) = cplx(std::cos(arg), std::sin(arg));
                s(j, i) = s(i, j);
            }
        return;
    }
    // Planes: the Sylvester-Hadamard matrix, doubled once per symmetry plane.
    s(1, 1) = 1.0;
    if (ncell != 2 && ncell != 4 && ncell != 8) throw Fatal{};
    int k = 1;
    const int ka = ncell == 8 ? 3 : ncell / 2;
    for (int rep = 0; rep < ka; ++rep) {
        for (int i = 1; i <= k; ++i)
            for (int j = 1; j <= k; ++j) {
                const cplx d = s(i, j);
                s(i, j + k) = d;
                s(i + k, j + k) = -d;
                s(i + k, j) = d;
            }
        k *= 2;
    }
}

// Natural order (segments, then patches) to cell order (each cell's
// segments followed by its patch values) and back.  Cell 1's segments and
// the last cell's patch values keep their places.
void to_cell_order(cplx* b, const cplx* d, int ncell, int neqcell, int np, int n, int mp) {
    for (int c = 1; c <= ncell; ++c) {
        const int cs = (c - 1) * neqcell;
        std::copy_n(d + (c - 1) * np, np, b + cs);
        std::copy_n(d + n + (c - 1) * 2 * mp, 2 * mp, b + cs + np);
    }
}
void to_natural_order(cplx* b, const cplx* d, int ncell, int neqcell, int np, int n, int mp) {
    for (int c = 1; c <= ncell; ++c) {
        const int cs = (c - 1) * neqcell;
        std::copy_n(d + cs, np, b + (c - 1) * np);
        std::copy_n(d + cs + np, 2 * mp, b + n + (c - 1) * 2 * mp);
    }
}

// Cells to modes (toModes: with the conjugate transform, divided by NCELL)
// or modes back to cells (the transform itself), for one right-hand side in
// cell order.  Entry i of every cell is combined with entry i of the others.
void transform(cplx* b, int neqcell, int ncell, const Smat& s, bool toModes) {
    const double fnorm = 1.0 / ncell;
    cplx y[kMaxCells];
    for (int i = 0; i < neqcell; ++i) {
        for (int c = 0; c < ncell; ++c) y[c] = b[i + c * neqcell];
        cplx sum = y[0];
        for (int c = 1; c < ncell; ++c) sum += y[c];
        b[i] = toModes ? fnorm * sum : sum;
        for (int m = 2; m <= ncell; ++m) {
            cplx sm = y[0];
            for (int c = 2; c <= ncell; ++c) sm += y[c - 1] * (toModes ? std::conj(s(m, c)) : s(m, c));
            b[i + (m - 1) * neqcell] = toModes ? fnorm * sm : sm;
        }
    }
}

// A matrix without symmetry spread over the ranks of the run: each holds
// its share, so together they hold size() times the capacity of one.
// Asked for (--distributed-lu), or when the ranks run a sweep together
// and the matrix does not fit the capacity of one (--matrix-memory) but
// fits theirs.
bool spread_over_ranks(const Run& run, int nrow, int ncol, long imx1) {
    const long long whole = static_cast<long long>(nrow) * ncol;
    return run.par != nullptr && nrow == ncol &&
           (run.par->spread() ||
            (run.par->sweeps() && whole > imx1 && whole <= imx1 * static_cast<long long>(run.par->size())));
}

// The store and factorization of the layout, once it is decided.
void make_matrix_store(Run& run, int nrow, int ncol, bool spread) {
    const Matpar& mp = run.matpar;
    if (spread && mp.MATMODE == 1) {
        parallel::Distributed d = parallel::make_distributed(*run.par, run.rpt, nrow);
        run.cmb.store = std::move(d.store);
        run.cmb.lu = std::move(d.lu);
    } else if (mp.MATMODE >= 3) {
        run.cmb.store = make_file_store(run, ncol, nrow);
        run.cmb.lu = make_file_factorization(run);
    } else {
        run.cmb.store = make_store(mp, ncol, nrow);
        run.cmb.lu = make_factorization(mp);
    }
}

// In memory: the whole matrix (mode 1), or the filled columns of a
// symmetric structure (mode 2).
void layout_in_memory(Matpar& mp, int nrow, int ncol) {
    mp.NBLK = 1;
    mp.BLKCOLS = nrow;
    mp.LASTCOLS = nrow;
    mp.IMAT = static_cast<long>(nrow) * ncol;
    mp.MATMODE = nrow == ncol ? 1 : 2;
}

// On file, no symmetry: blocks of columns, two of which fit at once.
void layout_on_file(Run& run, int nrow, int ncol, long imax, long imx1) {
    Matpar& mp = run.matpar;
    mp.MATMODE = 3;
    const long cols = std::min(imax / (2L * ncol), imx1 / ncol);
    if (cols < 1) insufficient_storage(run, nrow, ncol);
    mp.BLKCOLS = static_cast<int>(cols);
    blocking(nrow, mp.BLKCOLS, mp.NBLK, mp.LASTCOLS);
    mp.NBLKSYM = mp.NBLK;
    mp.SYMCOLS = mp.BLKCOLS;
    mp.LASTSYMCOLS = mp.LASTCOLS;
    mp.IMAT = static_cast<long>(mp.BLKCOLS) * ncol;
    run.rpt.put(R"L(/, /, " MATRIX FILE STORAGE -  NO. BLOCKS=", I5, " COLUMNS PER BLOCK=", I5, " COLUMNS IN LAST BLOCK=", I5)L",
                mp.NBLK, mp.BLKCOLS, mp.LASTCOLS);
}

// On file, symmetric: the filled columns in blocks; the mode matrices in
// memory one at a time (mode 4), or themselves in blocks (mode 5).
void layout_symmetric_on_file(Run& run, int nrow, int ncol, long imax, long imx1) {
    Matpar& mp = run.matpar;
    long cols = imax / ncol;
    if (cols < 1) insufficient_storage(run, nrow, ncol);
    mp.BLKCOLS = static_cast<int>(std::min<long>(cols, nrow));
    blocking(nrow, mp.BLKCOLS, mp.NBLK, mp.LASTCOLS);
    run.rpt.put(R"L(/, /, " MATRIX FILE STORAGE -  NO. BLOCKS=", I5, " COLUMNS PER BLOCK=", I5, " COLUMNS IN LAST BLOCK=", I5)L",
                mp.NBLK, mp.BLKCOLS, mp.LASTCOLS);
    if (static_cast<long>(nrow) * nrow <= imx1) {
        mp.MATMODE = 4;
        mp.NBLKSYM = 1;
        mp.SYMCOLS = nrow;
        mp.LASTSYMCOLS = nrow;
        mp.IMAT = static_cast<long>(nrow) * nrow;
        run.rpt.put(R"L(" SUBMATRICIES FIT IN CORE")L");
        return;
    }
    mp.MATMODE = 5;
    cols = std::min(imax / (2L * nrow), imx1 / nrow);
    if (cols < 1) insufficient_storage(run, nrow, ncol);
    mp.SYMCOLS = static_cast<int>(cols);
    blocking(nrow, mp.SYMCOLS, mp.NBLKSYM, mp.LASTSYMCOLS);
    run.rpt.put(R"L(" SUBMATRIX PARTITIONING -  NO. BLOCKS=", I5, " COLUMNS PER BLOCK=", I5, " COLUMNS IN LAST BLOCK=", I5)L",
                mp.NBLKSYM, mp.SYMCOLS, mp.LASTSYMCOLS);
    mp.IMAT = static_cast<long>(nrow) * mp.SYMCOLS;
}

// Symmetric: NCELL cells of nrow variables each.  SYMMAT has room for
// 16 cells; more is treated as an inconsistent symmetry.
int symmetric_cells(Run& run, int nrow, int ncol) {
    const int ncell = nrow > 0 ? ncol / nrow : 0;
    if (nrow <= 0 || ncell * nrow != ncol || ncell > kMaxCells) {
        run.rpt.put(R"L(" SYMMETRY ERROR - NROW,NCOL=", 2I5)L", nrow, ncol);
        throw Fatal{};
    }
    return ncell;
}

}  // namespace

void fblock(Run& run, int nrow, int ncol, long imax, long irngf, int ipsym) {
    const long imx1 = imax - irngf;
    const bool spread = spread_over_ranks(run, nrow, ncol, imx1);
    const long share = spread ? run.par->size() : 1;
    run.cmb.store.reset();
    run.cmb.lu.reset();
    if (static_cast<long>(nrow) * ncol <= imx1 * share || ncol <= 0) {
        layout_in_memory(run.matpar, nrow, ncol);
        if (nrow == ncol) {
            make_matrix_store(run, nrow, ncol, spread);
            return;
        }
    } else if (nrow == ncol) {
        layout_on_file(run, nrow, ncol, imax, imx1);
        make_matrix_store(run, nrow, ncol, spread);
        return;
    } else {
        layout_symmetric_on_file(run, nrow, ncol, imax, imx1);
    }
    build_symmat(run, symmetric_cells(run, nrow, ncol), ipsym);
    make_matrix_store(run, nrow, ncol, spread);
}

void factrs(Run& run) {
    if (!run.cmb.store || !run.cmb.lu) no_store(run);
    MatrixStore& store = *run.cmb.store;
    const int np = store.columns(), nrow = store.rows();
    if (np <= 0) return;
    // Mode m's matrix is held in rows (m-1) np + 1 .. m np of the np filled
    // columns; without symmetry there is one mode.
    const Progress::Task bar = run.progress.stage("factorization", (nrow / np) * solver::factr_work(np));
    run.cmb.lu->factor(store, np, nrow / np, run.save.IP.data(), run.rpt, &bar);
}

void solves(Run& run, cplx* b, int neq, int nrh, int np, int n, int mp, int m) {
    if (!run.cmb.store || !run.cmb.lu) no_store(run);
    const int neqcell = np + 2 * mp;
    if (neqcell <= 0 || neq <= 0) return;
    const int ncell = neq / neqcell;
    const Smat& s = run.smat;
    cplx* d = run.scratm.D.data();
    const bool reorder = n != 0 && m != 0;

    if (ncell > 1) {
        for (int h = 0; h < nrh; ++h) {
            cplx* bh = b + static_cast<long>(h) * neq;
            if (reorder) {
                std::copy_n(bh, neq, d);
                to_cell_order(bh, d, ncell, neqcell, np, n, mp);
            }
            transform(bh, neqcell, ncell, s, true);
        }
    }

    // Each mode's factors lie in its own rows of the store.
    for (int mode = 0; mode < ncell; ++mode)
        run.cmb.lu->solve(*run.cmb.store, neqcell, mode, run.save.IP.data(), b + static_cast<long>(mode) * neqcell, neq, nrh);

    if (ncell > 1) {
        for (int h = 0; h < nrh; ++h) {
            cplx* bh = b + static_cast<long>(h) * neq;
            transform(bh, neqcell, ncell, s, false);
            if (reorder) {
                std::copy_n(bh, neq, d);
                to_natural_order(bh, d, ncell, neqcell, np, n, mp);
            }
        }
    }
}

}  // namespace zuv::solver
