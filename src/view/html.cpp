/*
 * Turns the results of a run into one self-contained HTML page: markup, style, script and a JSON
 * block holding the computed data. write_html streams the page and takes the JSON text from
 * page_data, which first writes each distinct structure once and then one entry per solved
 * frequency, pointing back to its structure by index. The helper functions append to one shared
 * Json writer that does no nesting or comma bookkeeping, so each caller places its own braces and
 * separators and the order of calls is the order of the text. Availability of the page is decided
 * at build time by a macro; page_data works either way.
 */
#include "view/html.hpp"

#include "shared/frequency_groups.hpp"
#include "shared/merit.hpp"
#include "shared/numbers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

namespace zuv::view {

#ifdef ZUV_HAVE_HTML_VIEW
// The bundled scripts and styles of the page (generated at build time).
extern const char* const kViewScript;
extern const char* const kViewStyle;
// Tests the same macro as write_html, so a false result here means write_html writes nothing and
// returns false.
bool html_available() { return true; }
#else
bool html_available() { return false; }
#endif

namespace {

using cplx = std::complex<double>;

// A small JSON writer: numbers as the shortest text that reads back to the
// same value (non-finite ones as null),
// strings escaped so that nothing in them can end the script element that
// holds the data.
class Json {
public:
    std::string str() const { return s_.str(); }
    // Appends text exactly as given, without escaping. It is meant for punctuation and literals
    // such as true or null; strings from the data go through text() instead. Returning the writer
    // allows the chained calls used below.
    Json& raw(std::string_view t) {
        s_ << t;
        return *this;
    }
    // JSON has no notation for infinity or NaN, so writing one as a number would make the whole
    // data block unparseable.
    Json& num(double v) {
        return std::isfinite(v) ? raw(shortest_text(v)) : raw("null");
    }
    // A value held in single precision, to its significance.
    Json& single(double v) { return std::isfinite(v) ? raw(single_text(v)) : raw("null"); }
    Json& num(int v) {
        s_ << v;
        return *this;
    }
    Json& text(std::string_view t) {
        s_ << '"';
        for (const char c : t) {
            // Where char is signed, a byte such as 0xC3 would be negative, pass the test for
            // control characters and be printed as a wrong escape. The unsigned value avoids that.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') s_ << '\\' << c;
            else if (c == '<' || c == '>' || c == '&' || u < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", u);
                s_ << b;
            } else s_ << c;
        }
        s_ << '"';
        return *this;
    }
    Json& key(std::string_view k) {
        text(k);
        return raw(":");
    }
    // Writes the brackets and the commas between elements; the callback must append exactly one
    // JSON value per call. An empty vector gives [].
    template <typename T, typename F>
    Json& array(const std::vector<T>& v, F each) {
        raw("[");
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) raw(",");
            each(*this, v[i]);
        }
        return raw("]");
    }

private:
    std::ostringstream s_;
};

// Magnitude of a complex vector from its three components, as the root of the summed squared
// moduli. Components 3, 4i and 0 give 5; the phases play no part.
double cabs3(const cplx& a, const cplx& b, const cplx& c) { return std::sqrt(std::norm(a) + std::norm(b) + std::norm(c)); }

// The geometry of a structure in metres, from the first solution computed
// for it (the records keep the structure in wavelengths of their frequency).
void structure_json(Json& j, const results::Solution& s, double lambda) {
    // Segments and patches are written as parallel arrays, not as objects: entry i of every array
    // describes the same segment or patch. Vectors are flattened, so the x, y and z of entry i
    // stand at 3i, 3i+1 and 3i+2.
    j.raw("{").key("segments").raw("{");
    j.key("seg").array(s.currents, [](Json& o, const auto& c) { o.num(c.seg); }).raw(",");
    j.key("tag").array(s.currents, [](Json& o, const auto& c) { o.num(c.tag); }).raw(",");
    j.key("c").raw("[");
    for (std::size_t i = 0; i < s.currents.size(); ++i) {
        const auto& c = s.currents[i];
        if (i) j.raw(",");
        j.single(c.x * lambda).raw(",").single(c.y * lambda).raw(",").single(c.z * lambda);
    }
    // Directions are not multiplied by lambda, unlike positions, lengths and radii.
    j.raw("],").key("d").raw("[");
    for (std::size_t i = 0; i < s.currents.size(); ++i) {
        const auto& c = s.currents[i];
        if (i) j.raw(",");
        j.num(c.dirX).raw(",").num(c.dirY).raw(",").num(c.dirZ);
    }
    j.raw("],").key("len").array(s.currents, [lambda](Json& o, const auto& c) { o.single(c.length * lambda); }).raw(",");
    j.key("r").array(s.currents, [lambda](Json& o, const auto& c) { o.single(c.radius * lambda); }).raw(",");
    j.key("loaded").array(s.currents, [](Json& o, const auto& c) { o.raw(c.loaded ? "true" : "false"); });
    j.raw("},").key("patches").raw("{");
    j.key("patch").array(s.patches, [](Json& o, const auto& p) { o.num(p.patch); }).raw(",");
    // Writes one flattened vector array for the patches. The scale is lambda for the centres,
    // which are positions, and 1 for the two tangent vectors.
    const auto triple = [&j, &s](const char* name, auto get, double scale) {
        j.key(name).raw("[");
        for (std::size_t i = 0; i < s.patches.size(); ++i) {
            const auto v = get(s.patches[i]);
            if (i) j.raw(",");
            j.num(v[0] * scale).raw(",").num(v[1] * scale).raw(",").num(v[2] * scale);
        }
        j.raw("]");
    };
    triple("c", [](const auto& p) { return std::array{p.x, p.y, p.z}; }, lambda);
    j.raw(",");
    triple("t1", [](const auto& p) { return std::array{p.t1[0], p.t1[1], p.t1[2]}; }, 1.0);
    j.raw(",");
    triple("t2", [](const auto& p) { return std::array{p.t2[0], p.t2[1], p.t2[2]}; }, 1.0);
    // An area takes the wavelength twice: 0.01 square wavelengths at a wavelength of 2 m is 0.04
    // square metres.
    j.raw(",").key("area").array(s.patches, [lambda](Json& o, const auto& p) { o.num(p.area * lambda * lambda); });
    j.raw("}}");
}

// A missing set of figures becomes null. Within a set, each optional figure that has no value is
// also written as null, so the keys are the same in every set.
void merit_json(Json& j, const std::optional<results::Merit>& m) {
    if (!m) {
        j.raw("null");
        return;
    }
    // Writes its comma first, so it can only follow a member already written in the object.
    const auto opt = [&j](const char* name, const std::optional<double>& v) {
        j.raw(",").key(name);
        if (v) j.num(*v);
        else j.raw("null");
    };
    j.raw("{").key("gain").num(m->gain).raw(",").key("theta").num(decimal12(m->theta)).raw(",");
    j.key("phi").num(decimal12(m->phi));
    opt("frontToBack", m->frontToBack);
    opt("frontToRear", m->frontToRear);
    opt("beamwidthAzimuth", m->beamwidthAzimuth);
    opt("beamwidthElevation", m->beamwidthElevation);
    opt("radiationEfficiency", m->radiationEfficiency);
    j.raw("}");
}

// Here "seg" is the segment's number within its tag, while "absSeg" is its number in the whole
// structure.
void ports_json(Json& j, const results::Solution& s) {
    j.key("ports").raw("[");
    // Network ports are skipped, so the loop position cannot tell whether a comma is due; this
    // flag records whether an entry has been written.
    bool first = true;
    for (const auto& p : s.ports) {
        if (p.kind == results::Port::Kind::Network) continue;
        if (!first) j.raw(",");
        first = false;
        j.raw("{").key("tag").num(p.tag).raw(",").key("seg").num(p.segInTag).raw(",").key("absSeg").num(p.seg).raw(",");
        j.key("z").raw("[").num(p.impedance.real()).raw(",").num(p.impedance.imag()).raw("],");
        j.key("v").raw("[").num(p.voltage.real()).raw(",").num(p.voltage.imag()).raw("],");
        j.key("i").raw("[").num(p.current.real()).raw(",").num(p.current.imag()).raw("],");
        j.key("power").num(p.power).raw("}");
    }
    j.raw("]");
}

// The key is written even without a power budget, with null as its value.
void power_json(Json& j, const results::Solution& s) {
    j.key("power");
    if (!s.power) {
        j.raw("null");
        return;
    }
    const auto& p = *s.power;
    j.raw("{").key("input").num(p.input).raw(",").key("radiated").num(p.radiated).raw(",");
    j.key("structureLoss").num(p.structureLoss).raw(",").key("networkLoss").num(p.networkLoss).raw(",");
    j.key("efficiency").num(p.efficiency).raw("}");
}

// The patterns of every computation of one frequency, each with its
// figures; the figures of the one with the largest gain as the maximum.
void patterns_json(Json& j, const results::FrequencyGroup& g) {
    j.key("patterns").raw("[");
    std::optional<results::Merit> best;
    bool first = true;
    for (const results::Frequency* f : g.records)
        for (const auto& p : f->patterns) {
            // Must come before the comma and the flag, or an empty pattern would leave a stray
            // separator.
            if (p.points.empty()) continue;
            if (!first) j.raw(",");
            first = false;
            // over a ground the directions below it are left out: the grid
            // holds fewer theta values than the card asked for
            const int nPhi = std::max(p.nPhi, 1);
            const auto held = static_cast<int>(p.points.size());
            // With 72 phi values and 1368 points held, nTheta is 1368 / 72 = 19, even if the card
            // asked for 37. A count that is not a multiple of nPhi falls back to the card's value.
            // Raising nPhi to at least 1 keeps the remainder and the division defined.
            const int nTheta = held % nPhi == 0 ? held / nPhi : p.nTheta;
            j.raw("{").key("nTheta").num(nTheta).raw(",").key("nPhi").num(p.nPhi).raw(",");
            j.key("directive").raw(p.directive ? "true" : "false").raw(",");
            j.key("theta").array(p.points, [](Json& o, const auto& q) { o.num(decimal12(q.theta)); }).raw(",");
            j.key("phi").array(p.points, [](Json& o, const auto& q) { o.num(decimal12(q.phi)); }).raw(",");
            j.key("gain").array(p.points, [](Json& o, const auto& q) { o.num(clean_gain(q.gainTotal)); });
            const auto m = results::figures_of_merit(*f, p);
            j.raw(",").key("merit");
            merit_json(j, m);
            j.raw("}");
            // The strict comparison keeps the earliest pattern when gains are equal, and patterns
            // without figures do not compete. If none has figures, maxGain is null.
            if (m && (!best || m->gain > best->gain)) best = m;
        }
    j.raw("],").key("maxGain");
    merit_json(j, best);
}

// The group's solved record must hold at least one solution, since front() on an empty vector is
// undefined; page_data drops other groups beforehand. Ports, currents and power come from that
// first solution, whereas the patterns come from all records of the group.
void frequency_json(Json& j, const results::FrequencyGroup& g, int structure) {
    const results::Frequency& f = g.solved();
    const results::Solution& s = f.solutions.front();
    j.raw("{").key("mhz").num(g.mhz).raw(",").key("mhzText").text(decimal_text(g.mhz)).raw(",");
    j.key("wavelength").num(f.wavelength).raw(",");
    j.key("structure").num(structure).raw(",").key("ground").num(f.ground).raw(",");
    ports_json(j, s);
    j.raw(",");
    // Magnitudes only, in the order of the solution's segments. They carry no segment numbers, so
    // they are matched by position with the arrays written by structure_json for this structure
    // index.
    j.key("segmentCurrent").array(s.currents, [](Json& o, const auto& c) { o.num(std::abs(c.current)); }).raw(",");
    j.key("patchCurrent").array(s.patches, [](Json& o, const auto& p) { o.num(cabs3(p.jx, p.jy, p.jz)); }).raw(",");
    power_json(j, s);
    j.raw(",");
    patterns_json(j, g);
    j.raw("}");
}

// The inlined code must not contain what ends its element ("</script",
// "</style") or opens an HTML comment in it ("<!--"); in the places such
// text can stand in a bundle (string and regular-expression literals) the
// escaped forms mean the same.
[[maybe_unused]] std::string inline_safe(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    // Case-insensitive match of w at position i, because HTML recognises end tags in any letter
    // case. Only the code is lowered, so w must be given in lower case. The subtraction cannot
    // wrap, as i stays below the size.
    const auto at = [&code](std::size_t i, std::string_view w) {
        if (code.size() - i < w.size()) return false;
        for (std::size_t k = 0; k < w.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(code[i + k])) != w[k]) return false;
        return true;
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (at(i, "</script") || at(i, "</style")) {
            // Replaces two characters by three: the extra increment skips the slash and the loop's
            // own skips the "<". The rest is copied as it stands, so "</Script>" becomes
            // "<\/Script>" with its capitals kept.
            out += "<\\/";
            ++i;
        } else if (at(i, "<!--")) {
            out += "<\\!";
            ++i;
        } else {
            out += code[i];
        }
    }
    return out;
}

// The head element is left open here and closed at the start of kPageBody, so that write_html can
// insert the bundled style between them. The content policy permits inline script and style and
// data: images and blocks other loads, so whatever the page needs must be embedded in it.
constexpr const char* kPageHead = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:">
<title>ZUV-2D view</title>
<style>
body{font:14px/1.4 system-ui,sans-serif;margin:0;color:#222;background:#fff}
header{padding:8px 16px;background:#23395b;color:#fff}
header h1{font-size:18px;margin:0;white-space:pre-line;overflow-wrap:anywhere} h3.net{font-size:13px;margin:8px 0 2px} table.merit th{text-align:left;font-weight:normal;color:#444} header .deck{opacity:.8;font-size:12px}
main{display:grid;grid-template-columns:minmax(420px,1.2fr) minmax(360px,1fr);gap:12px;padding:12px}
section{border:1px solid #ddd;border-radius:6px;padding:8px 12px;margin-bottom:12px}
h2{font-size:15px;margin:4px 0 8px}
#view3d{width:100%;height:460px;display:block;border-radius:4px;touch-action:none}
.legend .bar{height:10px;border-radius:3px}.legend .ticks{display:flex;justify-content:space-between;font-size:12px}
.legend{margin:6px 0;max-width:360px}
.controls{display:flex;gap:16px;align-items:center;flex-wrap:wrap;margin:6px 0}
#fsel{width:260px}
.cuts{display:flex;flex-wrap:wrap;gap:8px}.cuts>div{width:300px}
svg.polar .grid{fill:none;stroke:#ccc;stroke-width:.7}svg.polar .trace{fill:none;stroke:#c62828;stroke-width:1.6}
svg.polar .tick{font-size:9px;fill:#555}svg.polar .title{font-size:11px;fill:#222}
main>div{min-width:0} #ports{overflow-x:auto}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}td,th{padding:2px 6px;border-bottom:1px solid #eee;text-align:right}
.note{color:#666;font-size:12px}
@media (max-width:1100px){main{grid-template-columns:1fr}}
</style>
)HTML";

// Holds only the fixed frame. Title, deck name and results are not substituted into this markup;
// they travel in the JSON block that write_html places after it.
constexpr const char* kPageBody = R"HTML(</head><body>
<header><h1 id="title"></h1><div class="deck">deck: <span id="deck"></span></div></header>
<main><div>
<section><h2>Structure and pattern</h2>
<div class="controls"><label>frequency <input id="fsel" type="range" min="0" max="0" step="1" value="0"></label>
<span id="fsel-label"></span></div>
<canvas id="view3d"></canvas>
<div class="controls"><label><input id="showpat" type="checkbox" checked> 3-D pattern</label>
<span class="note" id="pattern-note"></span><span class="note">drag to rotate, wheel to zoom; red: source, yellow: load</span></div>
<div class="legend" id="legend-current"></div><div class="legend" id="legend-gain"></div>
</section>
<section><h2>Polar cuts</h2><div class="cuts"><div id="cut-a"></div><div id="cut-b"></div></div><p class="note" id="cuts-note"></p></section>
</div><div>
<section><h2>Sweep</h2><div class="controls"><label>reference impedance <input id="z0" type="number" min="0.001" step="any" style="width:80px"> ohms</label></div>
<div id="sweeps"></div><p class="note" id="sweep-note"></p></section>
<section><h2>Input at this frequency</h2><div id="ports"></div></section>
<section><h2>Figures of merit</h2><div id="merit"></div></section>
<section><h2>L-network matching</h2><div id="matching"></div></section>
<section><h2>Power budget</h2><div id="power"></div></section>
<section><h2>Model checks</h2><div id="warnings"></div></section>
</div></main>
)HTML";

}  // namespace

std::string page_data(const results::Results& r, const PageInfo& info) {
    Json j;
    j.raw("{").key("title").text(info.title).raw(",").key("deck").text(info.deck).raw(",");
    j.key("z0").num(info.z0).raw(",");
    j.key("warnings").array(info.warnings, [](Json& o, const std::string& w) { o.text(w); }).raw(",");
    // one geometry per structure of the deck, from its first solution; one
    // entry per frequency of the deck (a frequency computed twice is one)
    std::map<int, int> index;
    std::vector<results::FrequencyGroup> solved;
    // Groups without a solution are dropped first, because both loops below take the front
    // solution of each remaining group.
    for (auto& g : results::frequency_groups(r))
        if (!g.solved().solutions.empty()) solved.push_back(std::move(g));
    j.key("structures").raw("[");
    for (const auto& g : solved) {
        const results::Frequency& f = g.solved();
        // Indices are given in order of first appearance: structure numbers 4, 4, 7 produce two
        // geometries, and the frequencies refer to 0, 0, 1. Later groups of a known structure add
        // no geometry.
        if (index.count(f.structure)) continue;
        const int k = static_cast<int>(index.size());
        index[f.structure] = k;
        if (k) j.raw(",");
        structure_json(j, f.solutions.front(), f.wavelength);
    }
    j.raw("],").key("frequencies").raw("[");
    for (std::size_t i = 0; i < solved.size(); ++i) {
        if (i) j.raw(",");
        // The lookup relies on a group having the same structure number as its solved record,
        // which supplied the map's key; operator[] would insert 0 for an unknown number.
        frequency_json(j, solved[i], index[solved[i].structure]);
    }
    j.raw("]}");
    return j.str();
}

// Returns true only if the page was built in and the stream is still good after writing; false
// alone does not tell which of the two failed.
bool write_html(std::ostream& out, const results::Results& r, const PageInfo& info) {
#ifdef ZUV_HAVE_HTML_VIEW
    out << kPageHead << "<style>" << inline_safe(kViewStyle) << "</style>\n" << kPageBody;
    // The JSON type keeps the browser from running this block. It has to precede the view script,
    // since an inline script runs as soon as the parser reaches its end and would not find
    // elements further down.
    out << "<script id=\"zuv-data\" type=\"application/json\">" << page_data(r, info) << "</script>\n";
    out << "<script>" << inline_safe(kViewScript) << "</script>\n</body></html>\n";
    // Flushing before the state is tested lets an error in writing out buffered text show in the
    // result.
    out.flush();
    return static_cast<bool>(out);
#else
    (void)out;
    (void)r;
    (void)info;
    (void)kPageHead;
    (void)kPageBody;
    return false;
#endif
}

}  // namespace zuv::view
