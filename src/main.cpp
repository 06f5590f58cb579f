#include <SDL.h>

#include <string>

#include "core.h"

int main(int argc, char** argv) {
    Core core;
    const std::string path = argc >= 2 ? argv[1] : "";
    Cart cart(path);
    core.connectCart(&cart);
    core.setController1(STANDARD);
    core.run();
    return 0;
}
