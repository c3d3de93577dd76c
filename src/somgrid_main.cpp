// zuv2d-somgrid: the Sommerfeld grid generator shipped with zuv2d.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "ground/somgrid_cli.hpp"
#include "shared/waits.hpp"

int main(int argc, char** argv) {
    zuv::startup::passive_openmp_waits(argv);
    try {
        return zuv::ground::somgrid_main(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
    } catch (const std::exception& e) {
        std::cerr << "zuv2d-somgrid: internal failure: " << e.what() << '\n';
        return 2;
    }
}
