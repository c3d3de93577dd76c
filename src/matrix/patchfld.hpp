// Field kernels of the surface patches (the parts not declared with the patch
// matrix routines in cmpatch.hpp).
//
// A wire segment seen from a patch: its magnetic field is the Biot-Savart
// field of the constant, sine and cosine currents on a straight filament
// (hsfld -> hsflx -> hfk/gh).  A patch seen from anywhere: its current is a
// current element of the patch area at the patch centre (hintg, unere), except
// where a wire ends on the patch, where pcint integrates over the divided patch.
//
// All lengths are in wavelengths.  The routines write only the evaluation
// context they are given, so one context per thread makes them safe to run in
// parallel.  They never write to the report: a Romberg step limit reached in
// hfk is recorded in ctx.steplim for the caller to report.
#pragma once

#include "shared/run.hpp"

namespace zuv::matrix {

// Azimuthal magnetic field at radial distance rh and axial coordinate zp of
// filaments of length s centred at the origin, carrying a unit constant, sine
// (sin 2 pi s) and cosine (cos 2 pi s) current.
void hsflx(Eval& ctx, double s, double rh, double zp, cplx& hpk, cplx& hps, cplx& hpc);

// Integral over k z = el1..el2 of the magnetic-field kernel of a filament seen
// from (k rho, k z) = (rhk, zpk), times 0.5 rhk: the azimuthal field of the
// unit constant current.
void hfk(Eval& ctx, double el1, double el2, double rhk, double zpk, double& sgr, double& sgi);

// The kernel (1 + j r) exp(-j r) / r^3 at axial position zk (in units of k z)
// for the observation point held in tmh.
void gh(const Tmh& tmh, double zk, double& hr, double& hi);

// Field along (cx, cy, cz) at (xi, yi, zi) of a wire segment that ends on the
// junction patch in the source record, integrated over the divided patch.
// e(1..4): t1 currents of the four quarter patches, e(5..8): their t2
// currents, e(9): the current spreading radially from the wire end, less its
// bilinear part.  The centre and area of the record are restored.
void pcint(Eval& ctx, double xi, double yi, double zi, double cx, double cy, double cz,
           Fixed<cplx, 9>& e);

// Puts patch p (table position NDIM + 1 - p) into the source record: area,
// centre and both tangent vectors.
void load_patch_source(Dataj& dj, const Data& data, int p);

// Puts wire segment j into the source record: length, radius, centre and
// direction (the z direction cosine widened from single precision).
void load_wire_source(Dataj& dj, const Data& data, const Angl& angl, int j);

// Writes the notes of one calculation (a block of the matrix fill, one
// excitation, one field point) to the report, in the order given: the
// first kStepNotesKept step-limit notes of each kind as lines of their own,
// then, at finish(), one line with the number of the others.  A reversed or
// non-numeric integration range ends the run (throws Fatal after its line,
// and after the count of the notes before it).
class StepNoteLines {
public:
    explicit StepNoteLines(Report& rpt) : rpt_(rpt) {}
    void put(const StepLimit& n);
    void finish();

private:
    Report& rpt_;
    std::size_t shown_[2] = {0, 0};  // axial, ground
    double more_[2] = {0.0, 0.0};
};

// Writes the notes of one calculation, note_of(e) of each element e of
// `notes` in order, as StepNoteLines does.
template <class Range, class NoteOf>
void put_step_notes(Report& rpt, const Range& notes, NoteOf note_of) {
    StepNoteLines lines(rpt);
    for (const auto& e : notes) lines.put(note_of(e));
    lines.finish();
}

// Writes the step-limit notes collected in ctx.steplim to the report as one
// calculation, and clears them.
void put_step_notes(Eval& ctx, Report& rpt);

}  // namespace zuv::matrix
