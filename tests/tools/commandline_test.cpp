// The program's command line before anything starts: what ends it at once (and with which
// status, the usage on which stream), and what passes on to the start (files, Qt's options).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

struct Case {
    std::vector<std::string> args;
    int status;       // -1: the program starts
    const char* out;  // text stdout must hold ("" for nothing at all)
    const char* err;  // text stderr must hold ("" for nothing at all)
};

TEST(CommandLine, EndsAtOnceOnlyForHelpVersionAndUnknownOptions) {
    const Case cases[] = {
        {{"--help"}, 0, "usage: tolvar", ""},
        {{"-h"}, 0, "usage: tolvar", ""},
        {{"song.vgm", "--help"}, 0, "usage: tolvar", ""},
        {{"--version"}, 0, "tolvar ", ""},
        {{"--no-such-option"}, 2, "", "unknown option --no-such-option"},
        {{"-x", "song.vgm"}, 2, "", "usage: tolvar"},
        {{}, -1, "", ""},
        {{"song.vgm"}, -1, "", ""},
        {{"-"}, -1, "", ""},
        {{"--", "--help"}, -1, "", ""},  // after "--", a file of that name
        {{"-platform", "offscreen", "a.nsf"}, -1, "", ""},
        {{"--platform", "offscreen"}, -1, "", ""},
        {{"-style=fusion", "-reverse"}, -1, "", ""},
        {{"-style", "--help"}, -1, "", ""},  // the style's value, not an option
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"tolvar"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = tolvar::AnswerCommandLine(static_cast<int>(words.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << shown;
        if (*c.out) EXPECT_NE(out.find(c.out), std::string::npos) << shown << out;
        else EXPECT_EQ(out, "") << shown;
        if (*c.err) EXPECT_NE(err.find(c.err), std::string::npos) << shown << err;
        else EXPECT_EQ(err, "") << shown;
    }
}

}  // namespace
