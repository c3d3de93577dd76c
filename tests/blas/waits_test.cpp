// The program's OpenMP threads wait without spinning unless the user chose
// otherwise: the runtime itself tells which policy and spin count it runs
// with (OMP_DISPLAY_ENV, written when it starts).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>


namespace zuv::test {
namespace {

std::string run_with(const std::string& env) {
    const std::string cmd = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT " + env + " OMP_DISPLAY_ENV=verbose '" ZUV_BINARY
                            "' --help 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The value the runtime displayed last for `name` (the one it runs with).
std::string last_shown(const std::string& out, const std::string& name) {
    const std::string key = "  " + name + " = '";
    const auto at = out.rfind(key);
    if (at == std::string::npos) return "(not shown)";
    const auto from = at + key.size();
    return out.substr(from, out.find('\'', from) - from);
}

struct WaitCase {
    const char* env;  // what the user set
    const char* policy;
    const char* spin;
};

TEST(OpenMPWaits, PassiveUnlessTheUserChose) {
    const WaitCase cases[] = {
        {"", "PASSIVE", "0"},                        // nothing set: sleep at once
        {"OMP_WAIT_POLICY=active", "ACTIVE", "30000000000"},  // the user's policy stands
        {"OMP_WAIT_POLICY=passive", "PASSIVE", "0"},
        {"GOMP_SPINCOUNT=5000", "PASSIVE", "5000"},  // the user's spin count stands
    };
    for (const WaitCase& c : cases) {
        const std::string out = run_with(c.env);
        EXPECT_EQ(last_shown(out, "OMP_WAIT_POLICY"), c.policy) << c.env << "\n" << out;
        EXPECT_EQ(last_shown(out, "GOMP_SPINCOUNT"), c.spin) << c.env << "\n" << out;
        // Started again at most once, and the program's own output once.
        EXPECT_LE(count_of(out, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 2) << c.env;
        EXPECT_EQ(count_of(out, "--matrix-memory"), 1) << c.env << "\n" << out;
    }
}

}  // namespace
}  // namespace zuv::test
