// CSV tables of the result records.
//
// Locations of segments and patches are kept in wavelengths by the run and
// written in metres; frequencies in hertz.  Field values of a pattern are
// those of the report: r E in volts for a far-field pattern, E in volts per
// metre at the range when one was given.
#include "output/csv.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "output/merit.hpp"
#include "output/touchstone.hpp"
#include "shared/frequency_groups.hpp"
#include "shared/numbers.hpp"
#include "shared/safefile.hpp"
#include "shared/side_files.hpp"

namespace zuv::output {

namespace {

using results::frequency_groups;
using results::FrequencyGroup;
using results::numbers_in_tag;

// Turns the result records of a run into CSV tables, one file per kind of table, and guards the
// run's own files from being overwritten. write_csv makes the directory and calls the table
// writers in turn; they share the frequency groups, the reference impedance and the list of paths.
// Rows build up in memory, and closing a table hands its whole text to write_side_file, so a table
// that is not closed leaves no file. Failures surface as exceptions, and tables closed before one
// stay on disk.
constexpr double kRadToDeg = 57.29577951308232;

// Zero is handled apart because std::arg looks at the signs of zeros: a value of -0 + 0i would
// give 180 degrees. Both signs of zero compare equal to zero here, so a vanished current or field
// reads 0. Otherwise the angle lies between -180 and 180; a purely imaginary positive value gives
// 90.
double phase_deg(std::complex<double> v) { return v == std::complex<double>{} ? 0.0 : std::arg(v) * kRadToDeg; }

// One CSV file: rows of fields, written as they come, checked at the end.
class CsvFile {
public:
    // The list of protected files is kept by reference, so the caller's vector must outlive this
    // object.
    CsvFile(const std::filesystem::path& path, const std::string& header, const std::vector<std::string>& keep)
        : path_(path), keep_(keep) {
        f_ << header << '\n';
    }
    CsvFile& operator<<(double v) { return field(number(v)); }
    CsvFile& operator<<(int v) { return field(std::to_string(v)); }
    CsvFile& operator<<(const char* t) { return field(t); }
    CsvFile& operator<<(const std::string& t) { return field(t); }
    // A missing value still writes an empty field, so the columns after it stay under their
    // headings.
    CsvFile& operator<<(const std::optional<double>& v) { return v ? *this << *v : field(""); }
    // One complex value fills two columns, magnitude then phase in degrees, and the header has to
    // name both.
    CsvFile& operator<<(std::complex<double> v) { return *this << std::abs(v) << phase_deg(v); }
    void end_row() {
        f_ << '\n';
        first_ = true;
    }
    // The only place where the text reaches the disk; there is no destructor to do it, so each
    // table must call this after its last row.
    void close() { write_side_file(path_, f_.str(), keep_); }

private:
    // Text goes out as given, without quoting, so a field must not hold a comma or a line break.
    // The flag, not the length of the text, decides on the comma: an empty first field followed by
    // 5 gives ",5".
    CsvFile& field(const std::string& t) {
        if (!first_) f_ << ',';
        f_ << t;
        first_ = false;
        return *this;
    }
    std::filesystem::path path_;
    const std::vector<std::string>& keep_;
    std::ostringstream f_;
    bool first_ = true;
};

const char* sense_name(results::PatternPoint::Sense s) {
    switch (s) {
        case results::PatternPoint::Sense::Linear: return "linear";
        case results::PatternPoint::Sense::Right: return "right";
        case results::PatternPoint::Sense::Left: return "left";
        default: return "";
    }
}

const char* port_kind(results::Port::Kind k) {
    switch (k) {
        case results::Port::Kind::Slope: return "slope";
        case results::Port::Kind::Network: return "network";
        default: return "voltage";
    }
}

}  // namespace

// A load of 100 ohm on a 50 ohm reference gives gamma = 50/150 = 0.333, SWR = 1.333/0.667 = 2 and
// a return loss of 9.54 dB. A perfect match has gamma 0 and an infinite return loss, since the
// logarithm of 0 has to be avoided. From gamma 1 upwards, as for a short circuit, the SWR is set
// to infinity, because the formula would divide by zero or turn negative.
Mismatch mismatch(std::complex<double> z, double z0) {
    Mismatch m;
    m.gamma = std::abs((z - z0) / (z + z0));
    m.swr = m.gamma < 1.0 ? (1.0 + m.gamma) / (1.0 - m.gamma) : INFINITY;
    m.returnLoss = m.gamma > 0.0 ? -20.0 * std::log10(m.gamma) : INFINITY;
    return m;
}

// Checks only against the caller's list, while write_side_file adds the program's side files. The
// lookup gets the stat result and not the path, and stat follows symbolic links, so a link is
// judged by the file it leads to.
void refuse_to_replace(const std::filesystem::path& path, const std::vector<std::string>& keep) {
    struct stat st {};
    // A path that cannot be examined, such as one that does not exist yet, has nothing to compare
    // and passes.
    if (::stat(path.c_str(), &st) != 0) return;
    if (const std::string k = KnownFiles(keep).name_of(st); !k.empty())
        throw std::runtime_error("will not replace " + k + ", a file of the run itself, by " + path.string());
}

void write_side_file(const std::filesystem::path& path, const std::string& bytes, const std::vector<std::string>& keep) {
    // the deck and the report, and the side files of the program in the working directory
    std::vector<std::string> files = keep;
    files.insert(files.end(), std::begin(kSideFileNames), std::end(kSideFileNames));
    const MayReplace regular = regular_file_except(files);
    const std::string name = path.string();
    // This prefix marks refusals made by the check below, so that the handler can tell them from
    // other failures.
    const std::string refused = "will not replace " + name + ": ";
    try {
        // The check answers with an empty string to allow the replacement and with a reason to
        // refuse it; an empty answer must stay empty, so the prefix is added only to a real
        // reason.
        write_file_whole(name, bytes, [&](const std::string& p, const struct stat& st) {
            const std::string why = regular(p, st);
            return why.empty() ? why : refused + why;
        });
    } catch (const FileRefused& e) {
        const std::string why = e.what();
        // rfind with position 0 tests whether the message starts with the prefix. A refusal from
        // the check is passed on unchanged, and any other reason gets "cannot write" and the name
        // in front. Exceptions of other types pass through untouched.
        throw std::runtime_error(why.rfind(refused, 0) == 0 ? why : "cannot write " + name + ": " + why);
    }
}

namespace {

// The tables of one run in one directory.
class Tables {
public:
    // The results and the protected list are held by reference and must outlive this object. The
    // frequency groups are built once here and serve every table that goes by group.
    Tables(const std::filesystem::path& dir, const results::Results& res, double z0,
           const std::vector<std::string>& keep)
        : dir_(dir), res_(res), groups_(frequency_groups(res)), z0_(z0), keep_(keep) {}

    void ports_and_power();
    void currents();
    void patterns_and_near_fields();
    void merit();
    void coupling();
    std::vector<std::filesystem::path> written() const { return written_; }

private:
    // The path is recorded when the table is opened, before anything is written, so the list is a
    // true account only if every close succeeded.
    CsvFile open(const std::string& name, const std::string& header) {
        written_.push_back(dir_ / name);
        return CsvFile(written_.back(), header, keep_);
    }
    // A table with a row group per solution of every frequency (a frequency
    // computed twice gives the solutions of its first computation): each
    // row starts with the structure, the frequency and the solution's
    // number at that frequency.
    template <typename Rows>
    void per_solution(const std::string& name, const std::string& columns, Rows rows) {
        CsvFile t = open(name, "structure,frequency_Hz,solution," + columns);
        for (const FrequencyGroup& g : groups_) {
            const results::Frequency& f = g.solved();
            int k = 0;
            for (const auto& sol : f.solutions) {
                // Counts every solution, including one for which the callback writes no row, so
                // numbers agree between tables. If solution 2 has no power budget, power.csv goes
                // from 1 to 3.
                ++k;
                // The callback calls this once per row to write the three leading fields, then
                // appends its own and ends the row. It refers to locals of this loop and must not
                // be kept after the callback returns.
                rows(f, sol, [&]() -> CsvFile& { return t << f.structure << decimal_text(g.mhz * 1e6) << k; });
            }
        }
        t.close();
    }
    void pattern_table(const std::string& name, double mhz, const results::Pattern& pat);
    void ground_wave_table(const std::string& name, double mhz, const results::Pattern& pat);
    void near_field_table(const std::string& name, double mhz, const results::NearField& nf);

    std::filesystem::path dir_;
    const results::Results& res_;
    std::vector<FrequencyGroup> groups_;
    double z0_;
    const std::vector<std::string>& keep_;
    std::vector<std::filesystem::path> written_;
};

void Tables::ports_and_power() {
    per_solution("impedance.csv",
                 "tag,segment,absolute_segment,source,R_ohm,X_ohm,Z_mag_ohm,z0_ohm,SWR,return_loss_dB",
                 [&](const results::Frequency&, const results::Solution& sol, auto row) {
                     for (const auto& p : sol.ports) {
                         const Mismatch m = mismatch(p.impedance, z0_);
                         (row() << p.tag << p.segInTag << p.seg << port_kind(p.kind) << p.impedance.real()
                                << p.impedance.imag() << std::abs(p.impedance) << z0_ << m.swr << m.returnLoss)
                             .end_row();
                     }
                 });
    per_solution("power.csv", "input_W,radiated_W,structure_loss_W,network_loss_W,efficiency_percent",
                 [&](const results::Frequency&, const results::Solution& sol, auto row) {
                     // No power budget means no row, rather than a row of empty fields.
                     if (!sol.power) return;
                     const auto& b = *sol.power;
                     (row() << b.input << b.radiated << b.structureLoss << b.networkLoss << b.efficiency).end_row();
                 });
}

void Tables::currents() {
    per_solution("currents.csv",
                 "tag,segment,absolute_segment,x_m,y_m,z_m,length_m,I_real_A,I_imag_A,I_mag_A,I_phase_deg",
                 [&](const results::Frequency& f, const results::Solution& sol, auto row) {
                     const double wl = f.wavelength;
                     // Runs parallel to the currents, giving each segment its number within its
                     // tag; hence the loop by index below.
                     const std::vector<int> inTag = numbers_in_tag(sol.currents);
                     for (std::size_t i = 0; i < sol.currents.size(); ++i) {
                         // Lengths are scaled by the wavelength: x = 0.25 at a wavelength of 20 m
                         // is written as 5 m. The current appears as real and imaginary parts,
                         // then once more whole, which fills the magnitude and phase columns.
                         const auto& c = sol.currents[i];
                         (row() << c.tag << inTag[i] << c.seg << single_text(c.x * wl) << single_text(c.y * wl)
                                << single_text(c.z * wl) << single_text(c.length * wl) << c.current.real()
                                << c.current.imag() << c.current)
                             .end_row();
                     }
                 });
    // Looks for patches before opening the table, so that a structure of wires alone gets no
    // patch_currents.csv with just a header.
    bool patches = false;
    for (const auto& f : res_.frequencies)
        for (const auto& sol : f.solutions) patches = patches || !sol.patches.empty();
    if (!patches) return;
    per_solution("patch_currents.csv",
                 "patch,x_m,y_m,z_m,Jx_mag_A/m,Jx_phase_deg,Jy_mag_A/m,Jy_phase_deg,Jz_mag_A/m,Jz_phase_deg",
                 [&](const results::Frequency& f, const results::Solution& sol, auto row) {
                     const double wl = f.wavelength;
                     for (const auto& p : sol.patches) {
                         (row() << p.patch << single_text(p.x * wl) << single_text(p.y * wl) << single_text(p.z * wl)
                                << p.jx << p.jy << p.jz)
                             .end_row();
                     }
                 });
}

void Tables::ground_wave_table(const std::string& name, double mhz, const results::Pattern& pat) {
    CsvFile t = open(name, "frequency_Hz,rho_m,phi_deg,z_m,E_theta_mag_V/m,E_theta_phase_deg,E_phi_mag_V/m,"
                           "E_phi_phase_deg,E_radial_mag_V/m,E_radial_phase_deg");
    for (const auto& p : pat.groundWave) {
        // Four plain values and three complex ones, at two columns each, make the ten columns of
        // the header.
        t << decimal_text(mhz * 1e6) << decimal_text(p.rho) << decimal_text(p.phi) << decimal_text(p.z) << p.eTheta
          << p.ePhi << p.eRadial;
        t.end_row();
    }
    t.close();
}

void Tables::pattern_table(const std::string& name, double mhz, const results::Pattern& pat) {
    const char* unit = pat.crossSection ? "dB" : "dBi";
    const char* field = pat.range > 0.0 ? "V/m" : "V";
    std::string header = "frequency_Hz,theta_deg,phi_deg";
    // The gain columns must keep the order in which the row below writes them: major, minor,
    // vertical, horizontal, total.
    for (const char* g : {"major", "minor", "vertical", "horizontal", "total"})
        header += std::string(",gain_") + g + "_" + unit;
    header += std::string(",axial_ratio,tilt_deg,sense,E_theta_mag_") + field + ",E_theta_phase_deg,E_phi_mag_" + field +
              ",E_phi_phase_deg";
    CsvFile t = open(name, header);
    for (const auto& p : pat.points) {
        // The grid angles are sums of steps: the deck's decimals.
        t << decimal_text(mhz * 1e6) << decimal_text(p.theta) << decimal_text(p.phi) << clean_gain(p.gainMajor)
          << clean_gain(p.gainMinor) << clean_gain(p.gainVert) << clean_gain(p.gainHor) << clean_gain(p.gainTotal)
          << p.axialRatio << p.tilt << sense_name(p.sense) << p.eThetaMag << p.eThetaPhase << p.ePhiMag << p.ePhiPhase;
        t.end_row();
    }
    t.close();
}

void Tables::near_field_table(const std::string& name, double mhz, const results::NearField& nf) {
    const std::string unit = nf.magnetic ? "A/m" : "V/m";
    const char c = nf.magnetic ? 'H' : 'E';
    std::string header = "frequency_Hz,x_m,y_m,z_m";
    // Builds two headings per axis, such as "Ex_mag_V/m" and "Ex_phase_deg", to match the three
    // complex components of each point.
    for (const char* axis : {"x", "y", "z"})
        header += std::string(",") + c + axis + "_mag_" + unit + "," + c + axis + "_phase_deg";
    CsvFile t = open(name, header);
    for (const auto& p : nf.points) {
        // The coordinates are written as stored, with no wavelength factor, unlike those of
        // segments and patches.
        t << decimal_text(mhz * 1e6) << decimal_text(p.x) << decimal_text(p.y) << decimal_text(p.z) << p.field[0]
          << p.field[1] << p.field[2];
        t.end_row();
    }
    t.close();
}

// Patterns and near fields are numbered in the order computed, every one
// kept (a frequency computed twice may have a pattern each time).
void Tables::patterns_and_near_fields() {
    // The counters run on across all frequencies, and both kinds of pattern share one: an ordinary
    // pattern, a ground wave and another ordinary one become pattern_1, pattern_2 and pattern_3.
    // The merit table counts in the same order, so the two loops must change together.
    int npat = 0, nnear = 0;
    for (const auto& f : res_.frequencies) {
        for (const auto& pat : f.patterns) {
            const std::string name = "pattern_" + std::to_string(++npat) + ".csv";
            if (pat.mode == 1) ground_wave_table(name, f.mhz, pat);
            else pattern_table(name, f.mhz, pat);
        }
        for (const auto& nf : f.nearFields) near_field_table("nearfield_" + std::to_string(++nnear) + ".csv", f.mhz, nf);
    }
}

// One row per pattern with figures (pattern K of pattern_K.csv).
void Tables::merit() {
    // A first pass finds out whether any pattern has figures; without one, no merit.csv is
    // written.
    bool any = false;
    for (const auto& f : res_.frequencies)
        for (const auto& pat : f.patterns) any = any || figures_of_merit(f, pat).has_value();
    if (!any) return;
    CsvFile t = open("merit.csv", "structure,frequency_Hz,pattern,gain_kind,max_gain_dBi,theta_deg,phi_deg,"
                                  "front_to_back_dB,front_to_rear_dB,beamwidth_azimuth_deg,beamwidth_elevation_deg,"
                                  "structure_efficiency_percent,radiation_efficiency_percent");
    int k = 0;
    for (const auto& f : res_.frequencies)
        for (const auto& pat : f.patterns) {
            // Counted before the test for figures, to stay in step with the pattern file names: if
            // pattern 1 has none, the first row carries number 2.
            ++k;
            const auto m = figures_of_merit(f, pat);
            if (!m) continue;
            std::optional<double> structure, radiation;
            // The loop does not stop at the first match, so the last solution with a power budget
            // supplies the structure efficiency. It stays empty if none has one.
            for (const auto& sol : f.solutions)
                if (sol.power) structure = sol.power->efficiency;
            // This efficiency is a fraction and is turned into percent, 0.85 becoming 85; the
            // structure efficiency is written unscaled.
            if (m->radiationEfficiency) radiation = 100.0 * *m->radiationEfficiency;
            t << f.structure << decimal_text(f.mhz * 1e6) << k << (pat.directive ? "directive" : "power") << m->gain
              << decimal_text(m->theta) << decimal_text(m->phi) << m->frontToBack << m->frontToRear
              << m->beamwidthAzimuth << m->beamwidthElevation << structure << radiation;
            t.end_row();
        }
    t.close();
}

void Tables::coupling() {
    bool any = false;
    for (const auto& f : res_.frequencies) any = any || !f.couplings.empty();
    if (!any) return;
    CsvFile t = open("coupling.csv", "structure,frequency_Hz,port1_tag,port1_segment,port2_tag,port2_segment,"
                                     "coupling_factor,max_coupling_dB,Zload_real_ohm,Zload_imag_ohm,Zin_real_ohm,"
                                     "Zin_imag_ohm");
    for (const FrequencyGroup& g : groups_) {
        // Takes the first record of the group that has couplings, so a frequency computed twice is
        // listed once, and couplings present only in a later record are still found.
        const results::Frequency* f = nullptr;
        for (const results::Frequency* r : g.records)
            if (!f && !r->couplings.empty()) f = r;
        if (!f) continue;
        for (const auto& c : f->couplings)
            for (const auto& p : c.pairs) {
                // Port numbers in a pair start at 1 and the vector at 0: the pair 1, 3 reads
                // ports[0] and ports[2]. A number of 0 would wrap to a huge index, so both must be
                // at least 1.
                const auto& a = c.ports[static_cast<std::size_t>(p.i - 1)];
                const auto& b = c.ports[static_cast<std::size_t>(p.j - 1)];
                t << f->structure << decimal_text(g.mhz * 1e6) << a.tag << a.segInTag << b.tag << b.segInTag
                  << p.factor;
                // A pair that is not valid keeps its coupling factor but leaves the maximum
                // coupling and both impedances blank; the five empty fields hold the row at twelve
                // columns.
                if (p.valid) t << p.gainDb << p.zLoad.real() << p.zLoad.imag() << p.zIn.real() << p.zIn.imag();
                else t << "" << "" << "" << "" << "";
                t.end_row();
            }
    }
    t.close();
}

}  // namespace

std::vector<std::filesystem::path> write_csv(const std::filesystem::path& dir, const results::Results& res,
                                             double z0, const std::vector<std::string>& keep) {
    std::error_code ec;
    // Creates missing parents too, and an existing directory is no error. Using the error code
    // lets the failure be reported with the directory's name.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create the directory " + dir.string() + ": " + ec.message());
    Tables tables(dir, res, z0, keep);
    tables.ports_and_power();
    tables.currents();
    tables.patterns_and_near_fields();
    tables.merit();
    tables.coupling();
    return tables.written();
}

}  // namespace zuv::output
