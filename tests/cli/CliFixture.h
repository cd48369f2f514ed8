#ifndef HALVO_TESTS_CLI_CLIFIXTURE_H
#define HALVO_TESTS_CLI_CLIFIXTURE_H

#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace halvo_cli_test {

using nlohmann::json;

// A folder of its own for each test's profiles and traces.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvoctl-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes `text` to a file in the test's folder; returns its path.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string ReadBack(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // "--sim=PATH" for a profile with this text.
    std::string Profile(const std::string& text, const std::string& name = "profile.json") {
        return "--sim=" + File(name, text);
    }

    std::filesystem::path dir;
};

// A trace's packet lines without their time offsets (" +12.345 ms", which each must end
// with), and without the lines that note a run ("# halvoctl ... trace, started ...").
inline std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
    static const std::regex offset(R"( \+\d+\.\d{3} ms$)");
    std::vector<std::string> packets;
    for (const std::string& line : lines) {
        if (line.compare(0, 1, "#") == 0) continue;
        EXPECT_TRUE(std::regex_search(line, offset)) << line;
        packets.push_back(std::regex_replace(line, offset, ""));
    }
    return packets;
}

// The one JSON object a --json command prints.
inline json OnlyObject(const ToolRun& run) {
    const std::vector<std::string> lines = run.OutLines();
    EXPECT_EQ(lines.size(), 1u) << run.out;
    if (lines.size() != 1) return json();
    const json object = json::parse(lines[0], nullptr, false);
    EXPECT_TRUE(object.is_object()) << lines[0];
    return object;
}

}  // namespace halvo_cli_test

#endif
