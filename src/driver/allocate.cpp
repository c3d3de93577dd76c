// Table sizing.  Every per-segment table has NDIM entries (segments fill it
// from the bottom, patches from the top); the connection and tag tables and
// the pivots have 2 NDIM, the solution vector 3 NDIM and the matrix store
// NDIM x NDIM complex elements, or fewer when the command line caps it
// (--matrix-memory).  The request is checked against the index
// range and against the memory of the machine before anything is created,
// so that an oversized SZ card gives a message instead of a crash.
#include "driver/allocate.hpp"

#include <limits>
#include <string>
#include <new>

#include "shared/fatal.hpp"
#include "shared/resources.hpp"

namespace zuv::driver {

namespace {

void too_big(Run& run, long long ndim, const char* why) {
    *run.console << " ERROR: THE 'SZ' CARD ASKS FOR TABLES OF " << ndim << " ENTRIES (" << why
                 << ")\n";
    run.console->flush();
    throw Fatal("SZ CARD TOO LARGE", std::string("THE TABLES OF ") + std::to_string(ndim) + " ENTRIES ARE " + why);
}

}  // namespace

void allocate(Run& run, int szseg, int szpat) {
    long long ndim = static_cast<long long>(szseg) + 2LL * szpat;
    long long n = ndim > 0 ? ndim : 0;
    // Indices are 32-bit: 3 NDIM must stay within an int, and NDIM^2 within a long.
    if (n > std::numeric_limits<int>::max() / 3) too_big(run, ndim, "TOO MANY FOR THE INDEX RANGE");
    long long iresrv = n * n;
    // --matrix-memory caps the store; what does not fit goes to scratch files.
    const unsigned long long cap = run.opts.matrix_memory / 16;
    if (cap > 0 && static_cast<unsigned long long>(iresrv) > cap) iresrv = static_cast<long long>(cap);
    // Bytes needed: the matrix (16 per element) and about 40 tables of NDIM.
    long double bytes = static_cast<long double>(iresrv) * 16.0L + static_cast<long double>(n) * 600.0L;
    // Against the memory the run can still take (not the physical memory:
    // other programs hold part of it, and limits may apply), with a margin
    // for the rest of the program.
    const double avail = available_memory();
    if (avail >= 0.0 && bytes > static_cast<long double>(avail) * 0.9L)
        too_big(run, ndim, "MORE THAN THE MEMORY AVAILABLE");

    int nd = static_cast<int>(n);
    Data& d = run.data;
    try {
        run.angl.SALP.resize(nd);
        run.crnt.AIR.resize(nd);
        run.crnt.AII.resize(nd);
        run.crnt.BIR.resize(nd);
        run.crnt.BII.resize(nd);
        run.crnt.CIR.resize(nd);
        run.crnt.CII.resize(nd);
        run.crnt.CUR.resize(3L * nd);
        // The matrix store itself is created with the storage layout, and
        // holds only what that layout uses.
        run.cmb.store.reset();
        run.cmb.lu.reset();
        for (Table<double>* t : {&d.X, &d.Y, &d.Z, &d.SI, &d.BI, &d.X2, &d.Y2, &d.Z2, &d.CAB, &d.SAB,
                                 &d.T1X, &d.T1Y, &d.T1Z, &d.T2X, &d.T2Y, &d.T2Z})
            t->resize(nd);
        d.ICON1.resize(2L * nd);
        d.ICON2.resize(2L * nd);
        d.ITAG.resize(2L * nd);
        d.ICONX.resize(nd);
        run.save.IP.resize(2L * nd);
        run.scratm.D.resize(2L * nd);
        run.zload.ZARRAY.resize(nd);

        Prog& p = run.prog;
        for (Table<int>* t : {&p.LDTYP, &p.LDTAG, &p.LDTAGF, &p.LDTAGT}) t->resize(nd);
        for (Table<float>* t : {&p.ZLR, &p.ZLI, &p.ZLC, &p.XTEMP, &p.YTEMP, &p.ZTEMP, &p.SITEMP, &p.BITEMP})
            t->resize(nd);
        p.IX.resize(2L * nd);
    } catch (const std::bad_alloc&) {
        too_big(run, ndim, "MORE THAN THE MEMORY AVAILABLE");
    }
    d.NDIM = nd;  // a negative request sizes (and counts) nothing
    d.IRESRV = static_cast<long>(iresrv);
}

}  // namespace zuv::driver
