// tvqapi lists the registered script packages. Each listing checked in under
// listings/ (a finished package, written from its design) must equal the
// tool's output for that package; --all lists every package, in the order and
// with the rows all-packages.txt saved; an unknown package is an error.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TVX_BUILD_DIR) + "/bin/tvqapi";
const std::string kListings = std::string(TVX_SOURCE_DIR) + "/tests/tools/tvqapi/listings/";

// The tool's standard output and exit status.
std::string RunTool(const std::string& arguments, int& status) {
    const std::string command = "'" + kTool + "' " + arguments + " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

std::vector<std::string> ListingNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kListings.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    return names;
}

TEST(Tvqapi, EveryCheckedInListingEqualsTheToolsOutput) {
    const std::vector<std::string> names = ListingNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        std::ifstream file(kListings + name + ".txt");
        std::stringstream expected;
        expected << file.rdbuf();
        int status = 0;
        EXPECT_EQ(RunTool(name, status), expected.str()) << name;
        EXPECT_EQ(status, 0) << name;
    }
}

TEST(Tvqapi, ListsEveryPackageOrRefusesAnUnknownOne) {
    int status = 0;
    const std::string all = RunTool("--all", status);
    EXPECT_EQ(status, 0);
    size_t packages = 0;
    for (size_t at = all.find("package "); at != std::string::npos; at = all.find("\npackage ", at + 1)) ++packages;
    EXPECT_EQ(packages, 32u);
    EXPECT_EQ(all.compare(0, 11, "package ai\n"), 0);

    EXPECT_EQ(RunTool("nosuchpackage", status), "");
    EXPECT_NE(status, 0);
}

// The whole listing, saved before the packages' code was reshaped: the same
// packages in the same order, each with the same rows, names and flags.
TEST(Tvqapi, TheWholeListingIsTheSavedOne) {
    std::ifstream file(std::string(TVX_SOURCE_DIR) + "/tests/tools/tvqapi/all-packages.txt");
    ASSERT_TRUE(file.good());
    std::stringstream expected;
    expected << file.rdbuf();
    int status = 0;
    EXPECT_EQ(RunTool("--all", status), expected.str());
    EXPECT_EQ(status, 0);
}

}  // namespace
