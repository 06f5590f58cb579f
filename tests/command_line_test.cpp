// The window's command line: its options, the ROM after them, and the values it refuses.
#include "desktop/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a CommandLine from a row's arguments alone. The vector comes in by value, so putting the
// program name in front leaves the table's row as it was for the trace.
CommandLine parse(std::vector<const char*> args) {
    // The name takes the place of argv[0], which a real command line carries before its arguments:
    // {"game.nes"} is passed on as two entries with a count of 2, and an empty row as one.
    args.insert(args.begin(), "lumavox");
    // No null pointer follows the last entry here, unlike main's argv, so the count is the only
    // end the constructor is given.
    return CommandLine(static_cast<int>(args.size()), args.data());
}

// The arguments as a shell would be given them, for the failing case's trace.
std::string quoted(const std::vector<const char*>& args) {
    // Each argument gets a space and quotes of its own, so a row with no arguments gives an empty
    // line while one holding an empty argument gives ''. Quotes inside an argument are not
    // escaped.
    std::string line;
    for (const char* arg : args) line += std::string(" '") + arg + "'";
    return line;
}

}  // namespace

// Arguments are read from left to right until one settles the action: --verbose before --help is a
// bad option, while --watch before --help leaves watch set and still asks for help.
TEST(CommandLine, ReadsOptionsThenTheRom) {
    // Rows fill the members by position, and those with a default may be left off the end. A row
    // that sets a late member has to spell out the ones before it, so a new member belongs at the
    // end, with a default.
    struct Case {
        std::vector<const char*> args;
        CommandLine::Action action;
        std::string rom;
        // Kept apart from the path because an empty argument counts as a ROM: {""} expects an
        // empty path with true, {} an empty path with false.
        bool romGiven;
        // The refused option as it was typed. For --script with no file after it, this is --script
        // itself.
        std::string badOption;
        // What follows --headless, without that word itself; a "--" among them is passed on rather
        // than dropped.
        std::vector<std::string> headlessArgs = {};
        bool watch = false;
        // The argument straight after --script, taken as it is even when it starts with dashes, as
        // "--x.lua" does.
        std::string script = "";
        bool scriptAllowIo = false;
        MachineModel model = MachineModel::LINE;
        bool zapper = false;
    };
    const Case cases[] = {
        {{}, CommandLine::RUN, "", false, ""},
        {{"game.nes"}, CommandLine::RUN, "game.nes", true, ""},
        {{"game.nes", "--help", "-x"}, CommandLine::RUN, "game.nes", true, ""},  // after the ROM: ignored
        {{""}, CommandLine::RUN, "", true, ""},
        {{"-"}, CommandLine::RUN, "-", true, ""},
        {{"--", "-dash.nes"}, CommandLine::RUN, "-dash.nes", true, ""},
        {{"--", "--help"}, CommandLine::RUN, "--help", true, ""},
        {{"--"}, CommandLine::RUN, "", false, ""},
        {{"--", "--", "x"}, CommandLine::RUN, "--", true, ""},
        {{"-h"}, CommandLine::HELP, "", false, ""},
        {{"--help", "game.nes"}, CommandLine::HELP, "", false, ""},
        {{"--version"}, CommandLine::VERSION, "", false, ""},
        {{"-x"}, CommandLine::BAD_OPTION, "", false, "-x"},
        {{"-dash.nes"}, CommandLine::BAD_OPTION, "", false, "-dash.nes"},
        {{"--verbose", "--help"}, CommandLine::BAD_OPTION, "", false, "--verbose"},
        {{"-help"}, CommandLine::BAD_OPTION, "", false, "-help"},
        // --headless hands the rest to the headless runner, whatever it holds.
        {{"--headless"}, CommandLine::HEADLESS, "", false, "", {}},
        {{"--headless", "--frames", "5", "a.nes", "--", "-b.nes"},
         CommandLine::HEADLESS,
         "",
         false,
         "",
         {"--frames", "5", "a.nes", "--", "-b.nes"}},
        {{"--headless", "--help"}, CommandLine::HEADLESS, "", false, "", {"--help"}},
        {{"game.nes", "--headless"}, CommandLine::RUN, "game.nes", true, ""},
        {{"--", "--headless"}, CommandLine::RUN, "--headless", true, ""},
        // --watch is a setting: the options and the ROM after it are read as well.
        {{"--watch", "game.nes"}, CommandLine::RUN, "game.nes", true, "", {}, true},
        {{"--watch", "--", "-game.nes"}, CommandLine::RUN, "-game.nes", true, "", {}, true},
        {{"--watch"}, CommandLine::RUN, "", false, "", {}, true},
        {{"game.nes", "--watch"}, CommandLine::RUN, "game.nes", true, ""},
        {{"--watch", "--help"}, CommandLine::HELP, "", false, "", {}, true},
        // So are --script FILE and --script-allow-io.
        {{"--script", "t.lua", "game.nes"}, CommandLine::RUN, "game.nes", true, "", {}, false, "t.lua"},
        {{"--script-allow-io", "--script", "--x.lua", "--watch", "game.nes"},
         CommandLine::RUN,
         "game.nes",
         true,
         "",
         {},
         true,
         "--x.lua",
         true},
        {{"--script"}, CommandLine::BAD_OPTION, "", false, "--script"},
        // And --faithful, which chooses the machine.
        {{"--faithful", "game.nes"},
         CommandLine::RUN,
         "game.nes",
         true,
         "",
         {},
         false,
         "",
         false,
         MachineModel::FAITHFUL},
        {{"--watch", "--faithful"},
         CommandLine::RUN,
         "",
         false,
         "",
         {},
         true,
         "",
         false,
         MachineModel::FAITHFUL},
        {{"game.nes", "--faithful"}, CommandLine::RUN, "game.nes", true, ""},
        {{"--", "--faithful"}, CommandLine::RUN, "--faithful", true, ""},
        // And --zapper, which plugs the Zapper into port 2.
        {{"--zapper", "--faithful", "game.nes"},
         CommandLine::RUN,
         "game.nes",
         true,
         "",
         {},
         false,
         "",
         false,
         MachineModel::FAITHFUL,
         true},
        {{"game.nes", "--zapper"}, CommandLine::RUN, "game.nes", true, ""},
    };
    // Every field is compared for every row, so the defaults are expectations too: "game.nes
    // --watch" fails if watch comes out true.
    for (const Case& c : cases) {
        // The checks below do not stop the loop, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(quoted(c.args));
        const CommandLine commandLine = parse(c.args);
        EXPECT_EQ(commandLine.action, c.action);
        EXPECT_EQ(commandLine.romPath, c.rom);
        EXPECT_EQ(commandLine.romGiven, c.romGiven);
        EXPECT_EQ(commandLine.badOption, c.badOption);
        EXPECT_EQ(commandLine.headlessArgs, c.headlessArgs);
        EXPECT_EQ(commandLine.watch, c.watch);
        EXPECT_EQ(commandLine.scriptPath, c.script);
        EXPECT_EQ(commandLine.scriptAllowIo, c.scriptAllowIo);
        EXPECT_EQ(commandLine.model, c.model);
        EXPECT_EQ(commandLine.zapper, c.zapper);
    }
}

// --turbo-rate N is a setting, as --watch is; a rate turbo does not take
// is refused with what it takes.
TEST(CommandLine, TurboRateTakesFiveToThirty) {
    // The rows stand on both sides of each limit: 5 and 30 are taken, 4 and 31 refused. "15x"
    // shows that the whole argument must be a number, and "game.nes" that the argument after the
    // option is its value and not the ROM.
    const struct {
        std::vector<const char*> args;
        CommandLine::Action action;
        // 15 is the rate without the option, and also the one left standing when a value is
        // refused.
        int rate;
        std::string rom;
        // The whole message rather than the value alone. A missing value has its own wording,
        // "needs" in place of "takes".
        std::string badValue;
    } cases[] = {
        {{"game.nes"}, CommandLine::RUN, 15, "game.nes", ""},
        {{"--turbo-rate", "5", "game.nes"}, CommandLine::RUN, 5, "game.nes", ""},
        {{"--turbo-rate", "30", "--faithful", "game.nes"}, CommandLine::RUN, 30, "game.nes", ""},
        {{"--watch", "--turbo-rate", "22"}, CommandLine::RUN, 22, "", ""},
        {{"--turbo-rate", "20", "--help"}, CommandLine::HELP, 20, "", ""},
        {{"--turbo-rate", "4", "game.nes"},
         CommandLine::BAD_VALUE,
         15,
         "",
         "--turbo-rate takes a whole number from 5 to 30, not \"4\""},
        {{"--turbo-rate", "31"},
         CommandLine::BAD_VALUE,
         15,
         "",
         "--turbo-rate takes a whole number from 5 to 30, not \"31\""},
        {{"--turbo-rate", "-15"},
         CommandLine::BAD_VALUE,
         15,
         "",
         "--turbo-rate takes a whole number from 5 to 30, not \"-15\""},
        {{"--turbo-rate", "15x"},
         CommandLine::BAD_VALUE,
         15,
         "",
         "--turbo-rate takes a whole number from 5 to 30, not \"15x\""},
        {{"--turbo-rate", "game.nes"},
         CommandLine::BAD_VALUE,
         15,
         "",
         "--turbo-rate takes a whole number from 5 to 30, not \"game.nes\""},
        {{"--turbo-rate"}, CommandLine::BAD_VALUE, 15, "", "--turbo-rate needs a whole number from 5 to 30"},
        {{"game.nes", "--turbo-rate", "99"}, CommandLine::RUN, 15, "game.nes", ""},  // after the ROM: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(quoted(c.args));
        const CommandLine commandLine = parse(c.args);
        EXPECT_EQ(commandLine.action, c.action);
        // Checked on refused rows as well, where a rejected 4 or 31 must not have reached the
        // setting.
        EXPECT_EQ(commandLine.turboRate, c.rate);
        EXPECT_EQ(commandLine.romPath, c.rom);
        EXPECT_EQ(commandLine.badValue, c.badValue);
    }
}

TEST(CommandLine, UsageNamesTheRomTheOptionsAndTheKeys) {
    const std::string usage = CommandLine::usage();
    // A search backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these two lines, spacing included.
    EXPECT_EQ(usage.rfind("Usage: lumavox [--faithful] [--zapper] [--watch] [--script FILE [--script-allow-io]]\n"
                          "               [--turbo-rate N] [--] [ROM]\n",
                          0),
              0u);
    // These may stand anywhere and in any order. The two spaces after "--" keep that entry from
    // being found inside a longer option such as --help.
    for (const char* word : {"--help", "-h", "--version", "--headless", "--faithful", "--zapper", "--watch",
                             "--script", "--turbo-rate", "--  ", "README.md", "Keys", "lumavox(6)"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
    // Only the start is fixed, so what follows "0." can change without touching this test.
    EXPECT_EQ(CommandLine::version().rfind("lumavox 0.", 0), 0u);
}
