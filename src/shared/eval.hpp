// The evaluation context of the field routines.
//
// The field of a source segment or patch at an observation point is computed
// by routines that hand intermediate results to one another through small
// records: the source record (dataj), the basis-function record (segj), the
// integrand records of the Romberg integrators (tmi, tmh), the Sommerfeld
// hand-over record (incom), the ground-wave inputs (gwav) and the state of the
// Sommerfeld grid interpolation.  All of them live here, in one context that a
// routine receives by reference.  One context per thread lets the matrix fill
// run on every core without locks.
//
// The context refers to (does not own) the ground description and the
// Sommerfeld grid of the run; the run state outlives every context.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

#include "shared/groups.hpp"

namespace zuv {

namespace ground {
struct WideGrid;  // ground/widegrid.hpp
}

// dataj: the source handed to the field routines, and their nine results.
struct Dataj {
    double SRCLEN = 0, SRCRAD = 0;
    double SRCX = 0, SRCY = 0, SRCZ = 0;
    double SRCCX = 0, SRCCY = 0, SRCCZ = 0;
    double SRCT2X = 0, SRCT2Y = 0, SRCT2Z = 0;  // second tangent of a patch source
    double KHDIST = 1.0;
    cplx ECONX, ECONY, ECONZ;  // field of the unit constant current
    cplx ESINX, ESINY, ESINZ;  // ... of the unit sine current
    cplx ECOSX, ECOSY, ECOSZ;  // ... of the unit cosine current
    int ENDKIND1 = 2, ENDKIND2 = 2;
    int EXTKERNEL = 0;
    int PGNDFLAG = 1;
};

// segj: the expansion-coefficient record of one basis function.
struct Segj {
    Fixed<double, 30> BFA, BFB, BFC;
    Fixed<int, 30> BFSEG;
    int BFN = 0;
};

// tmi: integrand record of the electric-field integrator.
struct Tmi {
    double TMZK = 0, TMRK2 = 0;
    int TMSELF = 1;
};

// tmh: integrand record of the magnetic-field integrator.
struct Tmh {
    double THZK = 0, THRK2 = 0;
};

// incom: hand-over record to the Sommerfeld correction.
struct Incom {
    double OBSX = 0, OBSY = 0, OBSZ = 0;
    double SRCHS = 0, SRCHX = 0, SRCHY = 0;
    int SOMMODE = 1;
};

// State of the bivariate cubic interpolation in the Sommerfeld grid, kept
// between calls so that neighbouring points reuse the block coefficients.
struct Intrp {
    int rcur = -10;
    double gdx = 1.0, gdy = 1.0, gx0 = 0.0, gy0 = 0.0;
    int bx = -10, by = -10, lx = 0, ly = 0;
    int nx2 = 0, ny2 = 0, nxs = 0, nys = 0, nrowlen = 0, nfun = 0;
    double xb = 0.0, yb = 0.0;
    std::array<cplx, 16> A{}, B{}, C{}, D{};  // 4 x 4, (row i of block, function k)
};

// A note that a field routine leaves for the report: a Romberg integration
// that reached its step limit at z (along a segment axis, or along the
// segment for the Sommerfeld correction), or an integration range that is
// reversed, which ends the run.  The axial integrators note plain positions.
// An integration whose values are not numbers at all (a field point or a
// range beyond the range of the numbers) is noted once and given up at
// once, rather than refined to its step limit.  A range that is not a
// number ends the run (kRange).
//
// Notes come in floods when a computation goes wrong (an integrand that
// never settles gives one note per step, tens of thousands per integral):
// a list keeps the first kStepNotesKept notes of each kind and then only
// counts, in one entry of kind kMoreAxial or kMoreGround whose z is the
// number of notes not kept.  Range faults are always kept.
struct StepLimit {
    enum Kind { kAxial, kGround, kGroundRange, kRange, kMoreAxial, kMoreGround };
    double z = 0.0;
    Kind kind = kAxial;
    StepLimit(double z_, Kind k = kAxial) : z(z_), kind(k) {}
};

// How many step-limit notes of one calculation are listed in the report
// (the rest are counted in one line).
inline constexpr std::size_t kStepNotesKept = 10;

class StepNotes {
public:
    using const_iterator = std::vector<StepLimit>::const_iterator;
    void push_back(const StepLimit& n) {
        if (n.kind == StepLimit::kAxial || n.kind == StepLimit::kGround) {
            std::size_t& kept = n.kind == StepLimit::kAxial ? axial_ : ground_;
            if (kept < kStepNotesKept) {
                ++kept;
                list_.push_back(n);
                return;
            }
            count_more(n.kind == StepLimit::kAxial ? StepLimit::kMoreAxial : StepLimit::kMoreGround, 1.0);
        } else if (n.kind == StepLimit::kMoreAxial || n.kind == StepLimit::kMoreGround) {
            count_more(n.kind, n.z);
        } else {
            list_.push_back(n);
        }
    }
    const_iterator begin() const { return list_.begin(); }
    const_iterator end() const { return list_.end(); }
    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const StepLimit& front() const { return list_.front(); }
    void clear() {
        list_.clear();
        axial_ = ground_ = 0;
    }
    void swap(StepNotes& o) noexcept {
        list_.swap(o.list_);
        std::swap(axial_, o.axial_);
        std::swap(ground_, o.ground_);
    }

private:
    void count_more(StepLimit::Kind kind, double n) {
        for (auto it = list_.rbegin(); it != list_.rend(); ++it)
            if (it->kind == kind) {
                it->z += n;
                return;
            }
        list_.push_back(StepLimit(n, kind));
    }
    std::vector<StepLimit> list_;
    std::size_t axial_ = 0, ground_ = 0;  // plain notes kept of each kind
};

// Contexts of different threads sit side by side in one table; each starts
// on its own pair of cache lines (the prefetcher fetches lines in pairs) and
// is padded to a whole number of them, so the results one thread writes into
// its source record never share a line with the list or the pointers another
// thread reads after every field evaluation.
inline constexpr std::size_t kContextAlign = 128;

struct alignas(kContextAlign) Eval {
    Dataj dataj;
    Segj segj;
    Tmi tmi;
    Tmh tmh;
    Incom incom;
    Gwav gwav;
    Intrp intrp;
    // Notes of the field routines (step limits reached, in the order they
    // arose).  The field routines never write to the report (several
    // contexts may work at once); the caller that owns the report writes one
    // line per entry (matrix::StepNoteLines) and clears the list.
    StepNotes steplim;
    const Gnd* gnd = nullptr;      // ground of the run (not owned)
    const Ggrid* ggrid = nullptr;  // Sommerfeld grid of the run (not owned)
    // The Sommerfeld correction tabulated over the structure's reach
    // (--ground-grid=wide; not owned), or none: the grid and Norton's fields.
    const ground::WideGrid* wgrid = nullptr;
};

}  // namespace zuv
