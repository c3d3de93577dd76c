// Files that appear whole or not at all: what a publish may replace, what
// many writers of one name leave, and side files read without blocking.
#include "shared/safefile.hpp"
#include "tempdir.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zuv::FileRefused;
using zuv::MayReplace;
using zuv::regular_file_except;
using zuv::write_file_whole;

// A fresh working directory for the test, and the names in it.
struct Here : zuv::test::InTempDir {
    Here() : InTempDir("zuv_safe") {}
    static std::set<std::string> names() {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(".")) n.insert(e.path().filename().string());
        return n;
    }
};

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// What stands under the target, and whether a publish that replaces
// regular files may take its place.  Whatever is refused is left exactly
// as it was, and no temporary file stays.
TEST(StagedFile, ReplacesOnlyARegularFile) {
    struct Case {
        const char* what;
        std::function<void()> make;
        bool replaced;
        std::function<void()> check;  // what was there is untouched
    };
    const Case cases[] = {
        {"nothing", [] {}, true, [] {}},
        {"a regular file", [] { std::ofstream("out") << "old"; }, true, [] {}},
        {"a directory", [] { fs::create_directory("out"); }, false, [] { EXPECT_TRUE(fs::is_directory("out")); }},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("out", 0600), 0); }, false,
         [] { EXPECT_TRUE(fs::is_fifo(fs::symlink_status("out"))); }},
        {"a link to a file", [] {
             std::ofstream("victim") << "keep";
             fs::create_symlink("victim", "out");
         },
         false,
         [] {
             EXPECT_TRUE(fs::is_symlink("out"));
             EXPECT_EQ(slurp("victim"), "keep");
         }},
        {"a dangling link", [] { fs::create_symlink("elsewhere", "out"); }, false,
         [] {
             EXPECT_TRUE(fs::is_symlink("out"));
             EXPECT_FALSE(fs::exists("elsewhere"));
         }},
    };
    for (const Case& c : cases) {
        Here here;
        c.make();
        const std::set<std::string> before = Here::names();
        bool ok = true;
        try {
            write_file_whole("out", "new contents", regular_file_except({}));
        } catch (const FileRefused& e) {
            ok = false;
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(ok, c.replaced) << c.what;
        if (ok) {
            EXPECT_EQ(slurp("out"), "new contents") << c.what;
        }
        c.check();
        std::set<std::string> after = Here::names();
        after.insert("out");
        std::set<std::string> want = before;
        want.insert("out");
        EXPECT_EQ(after, want) << c.what << ": no temporary file stays";
    }
}

// Without a rule nothing existing is replaced; with the rule, none of the
// files named to keep, also when the target is only another name of one.
TEST(StagedFile, NeverReplacesWhatItMustKeep) {
    Here here;
    std::ofstream("deck") << "the deck";
    EXPECT_THROW(write_file_whole("deck", "x", MayReplace()), FileRefused);
    fs::create_hard_link("deck", "alias");
    try {
        write_file_whole("alias", "x", regular_file_except({"deck"}));
        ADD_FAILURE() << "replaced the deck through another name";
    } catch (const FileRefused& e) {
        EXPECT_NE(std::string(e.what()).find("deck, a file of the run itself"), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp("deck"), "the deck");
    EXPECT_EQ(slurp("alias"), "the deck");
    EXPECT_EQ(Here::names(), (std::set<std::string>{"alias", "deck"}));
}

// Many writers of one name at once: each succeeds, and the file left is the
// whole contents of one of them (never a mixture, never a short file).
TEST(StagedFile, ConcurrentWritersLeaveOneWholeFile) {
    Here here;
    const int kWriters = 16;
    auto contents = [](int k) { return std::string(200000 + 1000 * k, static_cast<char>('a' + k)); };
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<bool>> w;
        for (int k = 0; k < kWriters; ++k)
            w.push_back(std::async(std::launch::async, [&, k] {
                write_file_whole("shared.out", contents(k), regular_file_except({}));
                return true;
            }));
        for (auto& f : w) EXPECT_TRUE(f.get());
        const std::string got = slurp("shared.out");
        bool one = false;
        for (int k = 0; k < kWriters; ++k) one = one || got == contents(k);
        EXPECT_TRUE(one) << "round " << round << ": " << got.size() << " bytes of no single writer";
        EXPECT_EQ(Here::names(), std::set<std::string>{"shared.out"});
    }
}

// A side file read by the program: a FIFO or a directory of its name is
// refused at once (a writer opened here would release an open that waits).
TEST(StagedFile, SideFilesOpenWithoutBlocking) {
    Here here;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    fs::create_directory("dir");
    std::ofstream("file") << "x";
    const struct {
        const char* name;
        bool opens;
        const char* why;
    } cases[] = {
        {"fifo", false, "NOT A REGULAR FILE"},
        {"dir", false, "A DIRECTORY"},
        {"missing", false, "DOES NOT EXIST"},
        {"file", true, ""},
    };
    for (const auto& c : cases) {
        std::string why;
        auto open = std::async(std::launch::async, [&] { return zuv::open_regular_for_reading(c.name, why); });
        if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the open waits";
            const int w = ::open(c.name, O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
        }
        const int fd = open.get();
        EXPECT_EQ(fd >= 0, c.opens) << c.name;
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking reads again";
            ::close(fd);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

}  // namespace
