// The matrix of one frequency spread over the ranks, and its LU
// factorization with ScaLAPACK.
//
// The stored matrix (n x n, one stored column per equation) is laid out 2-D
// block-cyclic in blocks of kBlock x kBlock over a grid of Pr x Pc ranks
// (as square as the number of ranks allows): block (I, J) (0-based) belongs
// to the rank in grid row I mod Pr and grid column J mod Pc.  The fill asks
// the store for the column blocks of its grid column only, computes in them
// the rows of its grid row (the other rows are left incomplete), and the
// store keeps those rows: no rank ever holds the whole matrix.
//
// pzgetrf factors the stored matrix S = P L U over the grid; the system
// matrix is its transpose, so a solution is pzgetrs with S^T.  The
// right-hand sides are taken from rank 0 and the solution is gathered back
// to every rank, so the stages after the solution run on as with one
// process.
#pragma once

#include <memory>

#include "parallel/context.hpp"
#include "shared/matstore.hpp"

namespace zuv::parallel {

inline constexpr int kBlock = 64;

struct Distributed {
    std::unique_ptr<MatrixStore> store;
    std::unique_ptr<Factorization> lu;
};

// The distributed store and factorization of an n x n matrix over the ranks
// of ctx (a step all ranks take together); rpt is the run's report, where
// rank 0 says why the run stops when another rank stopped.
Distributed make_distributed(Context& ctx, Report& rpt, int n);

// The grid of p ranks: rows x columns, rows <= columns, as square as p allows.
void grid_shape(int p, int& rows, int& cols);

}  // namespace zuv::parallel
