// lumavox's entry point: the window program, or the headless runner.
#include <SDL.h>

#include <iostream>
#include <string>

#include "core.h"
#include "desktop/command_line.h"
#include "headless/headless.h"

int main(int argc, char** argv) {
    const CommandLine commandLine(argc, argv);
    switch (commandLine.action) {
        case CommandLine::HELP:
            std::cout << CommandLine::usage();
            return 0;
        case CommandLine::VERSION:
            std::cout << CommandLine::version() << '\n';
            return 0;
        case CommandLine::HEADLESS:
            return Headless::run(commandLine.headlessArgs, std::cout, std::cerr);
        case CommandLine::BAD_OPTION:
            std::cerr << "Unknown option: " << commandLine.badOption << '\n' << CommandLine::usage();
            return CommandLine::EXIT_BAD_OPTION;
        case CommandLine::BAD_VALUE:
            std::cerr << commandLine.badValue << '\n' << CommandLine::usage();
            return CommandLine::EXIT_BAD_OPTION;
        case CommandLine::RUN:
            break;
    }

    Core core;
    core.reloadOnChange = commandLine.watch;
    core.turbo.setRate(commandLine.turboRate);
    // Chosen before the first game: every ROM loaded later keeps it.
    core.chooseModel(commandLine.model);
    const Cart& cart = core.connectCartFile(commandLine.romPath);
    // The window shows it too, but a window may not be where the user looks.
    if (cart.blank && commandLine.romGiven) {
        std::cerr << Session::loadMessage(cart) << std::endl;
        const std::string note = Session::loadNote(cart);
        if (!note.empty()) std::cerr << note << std::endl;
    }
    core.setController1(STANDARD);
    if (commandLine.zapper) core.commandPort2(ZAPPER);
    if (!commandLine.scriptPath.empty())
        core.commandScript(commandLine.scriptPath, commandLine.scriptAllowIo);
    core.run();
    return 0;
}
