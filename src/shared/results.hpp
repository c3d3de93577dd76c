// Result records: what a run computed, kept as plain data.
//
// The stages that compute a result fill its record first and then print the
// report lines (and the plot-file records) from it, so the report, the plot
// file and the side outputs (Touchstone, CSV, pictures, the console summary)
// all read the same numbers.  The records are grouped per frequency: every
// scaling of the structure to a new frequency opens a new `Frequency`, and
// the solutions, patterns, near fields and coupling tables computed there
// are appended to it in the order the run computed them.  An execution that
// begins after the solution (a pattern card at the same frequency) appends
// to the frequency it works on.  A record holds no pointer into the run: it
// stays valid when the run's tables change, and a frequency's record
// depends only on what was computed at that frequency.
//
// Units are those of the report unless stated: lengths of the structure in
// wavelengths, grid points of near fields in metres, currents in amperes,
// gains in dB (the floor of the report for no field), angles in degrees.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuv::results {

using cplx = std::complex<double>;

// One line of a port table: a source of the antenna input parameters, or a
// connection point of a network.
struct Port {
    enum class Kind {
        Applied,  // applied-field voltage source at the centre of a segment
        Slope,    // current-slope discontinuity source at the first end of a segment
        Network,  // network connection point (structure excitation data)
    };
    Kind kind = Kind::Applied;
    int tag = 0, seg = 0;  // tag number and absolute segment number
    cplx voltage, current, impedance, admittance;  // volts, amperes, ohms, mhos
    double power = 0.0;  // 1/2 Re(V I*), watts
    int segInTag = 0;    // the segment's number within its tag, as the user counts it
};

// The power budget of one solution.
struct PowerBudget {
    double input = 0.0, radiated = 0.0, structureLoss = 0.0, networkLoss = 0.0;  // watts
    double efficiency = 0.0;  // percent
};

// The current at the centre of one wire segment.
struct SegmentCurrent {
    int seg = 0, tag = 0;
    double x = 0.0, y = 0.0, z = 0.0, length = 0.0;  // wavelengths
    cplx current;  // amperes
    // where the segment runs, for pictures of the structure: its unit
    // direction (first end to second), radius in wavelengths, and whether a
    // load sits on it
    double dirX = 0.0, dirY = 0.0, dirZ = 0.0, radius = 0.0;
    bool loaded = false;
};

// The surface current density at the centre of one patch, rectangular
// components in amperes per metre.
struct PatchCurrent {
    int patch = 0;
    double x = 0.0, y = 0.0, z = 0.0;  // wavelengths
    cplx jx, jy, jz;
    // the patch's two unit tangents and its area (square wavelengths), for
    // pictures of the structure
    double t1[3] = {0.0, 0.0, 0.0}, t2[3] = {0.0, 0.0, 0.0}, area = 0.0;
};

// One solution: the currents of one excitation (one source set, or one
// direction of an incident plane wave).
struct Solution {
    int excitation = 0;       // kind of the EX card: 0 voltage, 1-3 plane wave, 4 current element, 5 slope
    double theta = 0.0, phi = 0.0;  // direction of an incident wave, degrees
    std::vector<Port> ports;         // antenna input parameters, in report order
    std::vector<Port> networkPorts;  // excitation at network connection points
    std::vector<SegmentCurrent> currents;  // every segment, in segment order
    std::vector<PatchCurrent> patches;     // every patch, in patch order
    std::optional<PowerBudget> power;      // printed for voltage and slope sources only
    // Admittance matrix among the sources of `ports` (row-major, mhos): entry
    // (q, p) is the current at source q with 1 V at source p and 0 V at every
    // other source.  Computed only when asked for (a Touchstone file of a
    // deck with several sources); empty otherwise.
    std::vector<cplx> portAdmittance;
};

// One direction of a radiation pattern.
struct PatternPoint {
    enum class Sense { None, Linear, Right, Left };
    double theta = 0.0, phi = 0.0;  // degrees
    // gains in dB: along the major and minor axes of the polarization
    // ellipse, vertical (theta) and horizontal (phi) components, total
    double gainMajor = 0.0, gainMinor = 0.0, gainVert = 0.0, gainHor = 0.0, gainTotal = 0.0;
    double axialRatio = 0.0, tilt = 0.0;  // minor / major; tilt from theta-hat in degrees
    Sense sense = Sense::None;
    // field components as the report gives them: r E in volts without a
    // range, E at the range in volts per metre (phase including exp(-jkR))
    double eThetaMag = 0.0, eThetaPhase = 0.0, ePhiMag = 0.0, ePhiPhase = 0.0;
};

// One point of the radiated fields near a ground (pattern mode 1).
struct GroundWavePoint {
    double rho = 0.0, phi = 0.0, z = 0.0;  // metres, degrees, metres
    cplx eTheta, ePhi, eRadial;            // volts per metre
};

// One radiation pattern request (RP card) at one frequency.
struct Pattern {
    int mode = 0;  // 0 normal, 1 fields near the ground, 2-6 cliff and radial-screen models
    bool directive = false;  // gains are directive (relative to radiated power), not power gains
    bool verticalAxes = false;  // the first two gain columns are vertical/horizontal, not major/minor
    bool crossSection = false;  // an incident wave: the "gains" are bistatic cross sections / lambda^2
    double range = 0.0;         // metres, 0 for far-field (r E) values
    int nTheta = 0, nPhi = 0;
    double theta0 = 0.0, dTheta = 0.0, phi0 = 0.0, dPhi = 0.0;  // degrees (mode 1: z0, dz in metres)
    std::vector<PatternPoint> points;       // grid order, theta fastest; directions below a ground left out
    std::vector<GroundWavePoint> groundWave;  // mode 1 instead of points
    std::optional<double> averageGain;        // when averaging was asked and the solid angle is not zero
    double solidAngle = 0.0;                  // of the average, steradians
};

// One point of a near-field grid.
struct NearFieldPoint {
    double x = 0.0, y = 0.0, z = 0.0;  // metres
    cplx field[3];                     // x, y, z components: V/m (electric) or A/m (magnetic)
};

struct NearField {
    bool magnetic = false;
    std::vector<NearFieldPoint> points;  // grid order
};

// The coupling calculation between the ports of CP cards, complete once
// every port has been excited.
struct Coupling {
    struct PortRef {
        int tag = 0, segInTag = 0, seg = 0;  // as on the card, and the absolute segment
    };
    struct Pair {
        int i = 0, j = 0;      // 1-based port numbers, i < j
        bool valid = false;    // the coupling factor lies in [0, 1]
        double factor = 0.0;   // coupling factor C
        double gainDb = 0.0;   // maximum coupling, dB (valid pairs)
        cplx zLoad, zIn;       // ohms (valid pairs)
    };
    std::vector<PortRef> ports;
    // short-circuit admittance matrix, row-major: y[(q-1) n + (p-1)] is the
    // current at port q per volt at port p (mhos), as measured (not averaged)
    std::vector<cplx> y;
    std::vector<Pair> pairs;  // report order
    cplx Y(int q, int p) const { return y[static_cast<std::size_t>((q - 1) * ports.size() + (p - 1))]; }
};

// Everything computed at one frequency.
struct Frequency {
    int structure = 1;         // the structure of the deck (NX cards start the next)
    double mhz = 0.0, wavelength = 0.0;  // wavelength in metres
    int ground = 0;  // at the solution: 0 free space, 1 perfect, 2 reflection coefficients, 3 Sommerfeld
    std::vector<Solution> solutions;
    std::vector<Pattern> patterns;
    std::vector<NearField> nearFields;
    std::vector<Coupling> couplings;
};

// The results of a run, in the order computed.
struct Results {
    std::vector<Frequency> frequencies;
    int structure = 1;  // the structure being computed
    std::vector<std::string> comments;  // the comment cards of the first structure, trailing blanks dropped
    std::vector<std::string> warnings;  // the model checks' warnings, in the order written
    // the deck's symbols (SY cards) with the values used, in the order first
    // defined (upper-case names); empty for a deck without symbols
    std::vector<std::pair<std::string, double>> symbols;

    // The frequency being computed; a record is opened when none is (a
    // stage reached without the frequency set-up, as in unit tests).
    Frequency& current() {
        if (frequencies.empty()) open(0.0, 0.0);
        return frequencies.back();
    }
    Frequency& open(double mhz, double wavelength) {
        Frequency& f = frequencies.emplace_back();
        f.structure = structure;
        f.mhz = mhz;
        f.wavelength = wavelength;
        return f;
    }
    // The solution being reported; opened when none is.
    Solution& solution() {
        Frequency& f = current();
        if (f.solutions.empty()) f.solutions.emplace_back();
        return f.solutions.back();
    }
};

}  // namespace zuv::results
