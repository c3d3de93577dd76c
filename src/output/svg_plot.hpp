// Pictures of the results as SVG documents: polar cuts of a radiation
// pattern, curves against frequency (SWR, resistance and reactance), and a
// Smith chart of an impedance sweep.
//
// Each function takes plain numbers and returns a complete, self-contained
// SVG document (no scripts, no external fonts or styles), so that any
// browser or image viewer shows it as it is.  They know nothing of the run
// state: the --plot writer (output/plot_files.*) picks the numbers from the
// run's result records and names the files.
//
// Colours are fixed so that a picture reads the same everywhere: axes and
// frame in black, grid in light grey, the first curve in blue, the second in
// red.
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace zuv::output {

// Colours of the pictures (RGB).
inline constexpr const char* kAxisColour = "#000000";
inline constexpr const char* kGridColour = "#c8c8c8";
inline constexpr const char* kCurveColours[] = {"#1f5fbf", "#c0392b", "#2e8b57", "#8e44ad"};

// One cut through a radiation pattern, drawn in polar form: the angle along
// the cut around the circle, the gain in dBi along the radius, with a range
// of 40 dB below the outer ring (lower gains sit at the centre).
struct PolarCut {
    std::string title;     // first heading line, e.g. "Radiation pattern, 300 MHz"
    std::string subtitle;  // second line, e.g. "vertical plane phi = 0 deg"
    std::string angle_name;  // "theta" or "phi": names the angle in the labels
    // Where angle 0 is drawn: at the top, angles growing clockwise (a
    // vertical plane: the zenith up, theta = 90 deg on the right, the
    // half-plane opposite at negative angles on the left); or on the right,
    // angles growing counter-clockwise (a plane seen from above, the x axis
    // to the right).
    enum class Zero { Top, Right } zero = Zero::Top;
    std::vector<double> angle;  // degrees, as drawn
    std::vector<double> gain;   // dB; -999 or below: no field in that direction
    std::string quantity = "total gain";  // what `gain` is, and its unit
    std::string unit = "dBi";
};

std::string polar_svg(const PolarCut& cut);

// Curves against a common abscissa.
struct Series {
    std::string name;
    std::vector<double> y;
};

struct Chart {
    std::string title, x_label, y_label;
    std::vector<double> x;
    std::vector<Series> series;
    // The axis includes this value when set (e.g. 1 for an SWR curve).
    bool has_floor = false;
    double floor = 0.0;
    // A logarithmic y axis (values of zero or below are not drawn).
    bool log_y = false;
};

std::string chart_svg(const Chart& chart);

// An impedance sweep on the Smith chart of reference impedance z0.
struct SmithSweep {
    std::string title;
    double z0 = 50.0;
    std::vector<double> mhz;                  // frequencies
    std::vector<std::complex<double>> z;      // impedances (ohms) at those frequencies
};

std::string smith_svg(const SmithSweep& sweep);

// Ticks for an axis from lo to hi: steps of 1, 2 or 5 times a power of ten,
// about `count` of them, the range widened to whole steps.
struct Ticks {
    double lo = 0.0, hi = 1.0, step = 1.0;
};
Ticks nice_ticks(double lo, double hi, int count);

}  // namespace zuv::output
