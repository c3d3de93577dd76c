// zuv2d-somgrid: the Sommerfeld grid generator shipped with zuv2d.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "ground/somgrid_cli.hpp"
#include "shared/safefile.hpp"
#include "shared/waits.hpp"

int main(int argc, char** argv) {
    zuv::startup::passive_openmp_waits(argv);
    // An interrupted run leaves no temporary grid file behind.
    zuv::install_temp_cleanup();
    try {
        return zuv::ground::somgrid_main(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
    } catch (const std::exception& e) {
        std::cerr << "zuv2d-somgrid: internal failure: " << e.what() << '\n';
        return 2;
    }
}
