// Side outputs and the report against the files around them: runs that
// write one name at once, the program's own side files, and names that
// stand for no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "ground/grid_bytes.hpp"
#include "output/csv.hpp"
#include "output_fixture.hpp"
#include "view/html.hpp"

namespace {

namespace fs = std::filesystem;
using zuv::test::InTempDir;
using zuv::test::run_with;
using zuv::test::slurp;

const std::string kSweep =
    "CM DIPOLE\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.0005\nGE 0\nFR 0 5 0 0 270 15\nEX 0 1 11 0 1\nXQ\nEN\n";

// Twelve runs at once, each with its own reference impedance, all writing
// the same Touchstone name: all end normally, and the file is byte for byte
// the one a run of one of them writes alone.
TEST(SideFiles, RunsAtOnceLeaveTheWholeFileOfOne) {
    InTempDir here("zuv_side");
    const int kRuns = 12;
    auto options = [](int k, const std::string& name) {
        zuv::Options o;
        o.quiet = true;
        o.z0 = 50.0 + k;
        o.touchstone = name;
        o.files = {"dipole.deck"};
        return o;
    };
    std::vector<std::future<int>> runs;
    for (int k = 0; k < kRuns; ++k)
        runs.push_back(std::async(std::launch::async, [&, k] { return run_with(kSweep, options(k, "shared")).status; }));
    for (auto& r : runs) EXPECT_EQ(r.get(), 0);
    const std::string got = slurp("shared.s1p");
    int same = 0;
    for (int k = 0; k < kRuns; ++k) {
        const std::string alone = "alone" + std::to_string(k);
        ASSERT_EQ(run_with(kSweep, options(k, alone)).status, 0);
        same += slurp(alone + ".s1p") == got;
        fs::remove(alone + ".s1p");
    }
    EXPECT_EQ(same, 1) << got;
    int entries = 0;
    for (const auto& e : fs::directory_iterator(".")) entries += e.exists();
    EXPECT_EQ(entries, 1) << "no temporary file stays";
}

// A side output never replaces the program's own side files, nor anything
// that is not a regular file (a FIFO is not even opened: nothing blocks).
TEST(SideFiles, NeverReplaceTheProgramsFilesOrWhatIsNoRegularFile) {
    InTempDir here("zuv_side");
    for (const char* own : {"NGF2D.ZUV", "PLTDAT.ZUV", "SOM2D.ZUV"}) {
        std::ofstream(own) << "kept";
        try {
            zuv::output::write_side_file(own, "page", {});
            ADD_FAILURE() << own << " replaced";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("will not replace " + std::string(own)), std::string::npos) << e.what();
        }
        EXPECT_EQ(slurp(own), "kept");
    }
    ASSERT_EQ(::mkfifo("view.html", 0600), 0);
    auto write = std::async(std::launch::async, [] {
        try {
            zuv::output::write_side_file("view.html", "page", {});
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    ASSERT_EQ(write.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waits on the FIFO";
    EXPECT_NE(write.get().find("not a regular file"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat("view.html", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The HTML page of a run that stores an NGF file, named as that file: the
// run says so (status 74) and the NGF file stays, readable by a later run.
TEST(SideFiles, PageNamedAsTheNgfFileOfTheRun) {
    if (!zuv::view::html_available()) GTEST_SKIP() << "this build has no HTML view";
    InTempDir here("zuv_side");
    zuv::Options o;
    o.quiet = true;
    o.html = "NGF2D.ZUV";
    const auto r = run_with("CM STORED\nCE\nSZ 21 0\nGW 1 11 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n"
                            "WG\nEX 0 1 6 0 1\nXQ\nEN\n",
                            o);
    EXPECT_EQ(r.status, zuv::kExitWrite);
    EXPECT_NE(r.errors.find("will not replace NGF2D.ZUV"), std::string::npos) << r.errors;
    const auto g = zuv::test::run_deck("CM READER\nCE\nSZ 21 0\nGF\nGE 0\nEN\n");
    EXPECT_EQ(g.status, 0) << g.report;
}

// A report named as the grid file would empty it before the run reads it:
// the program refuses that report name and the grid stays.
TEST(SideFiles, ReportNamedAsTheGridFileIsRefused) {
    InTempDir here("zuv_side");
    const std::string grid = zuv::test::grid_record(zuv::cplx(10.0, -0.6));
    std::ofstream("SOM2D.ZUV", std::ios::binary) << grid;
    std::ofstream("over.deck") << "CM\nCE\nSZ 5 0\nGW 1 5 0 0 0.1 0 0 0.3 0.001\nGE 0\nGN 2 0 0 0 10 0.01\nXQ\nEN\n";
    const char* argv[] = {"zuv2d", "-q", "over.deck", "SOM2D.ZUV"};
    std::istringstream in;
    std::ostringstream out;
    EXPECT_EQ(zuv::driver::main_entry(4, argv, in, out), zuv::kExitInput);
    EXPECT_NE(out.str().find("ERROR opening output file SOM2D.ZUV"), std::string::npos) << out.str();
    EXPECT_EQ(slurp("SOM2D.ZUV"), grid);
}

}  // namespace
