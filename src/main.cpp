// zuv2d: the program.  Everything happens in the driver's entry (through
// the design entry, which takes the sweeps and optimisations); a failure
// that escapes it still ends with a message and a status, never a crash.
// Started by mpirun the program is one of several ranks (parallel/context.hpp).
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "design/entry.hpp"
#include "parallel/context.hpp"
#include "shared/safefile.hpp"

int main(int argc, char** argv) {
    // A file-size limit must make the write fail (and the run say so), not
    // kill the program with SIGXFSZ before it can.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted run leaves none of its temporary files behind.
    zuv::install_temp_cleanup();
    std::unique_ptr<zuv::parallel::Context> par;
    try {
        par = zuv::parallel::Context::start(argc, argv);
        return zuv::design::main_entry(argc, argv, std::cin, std::cout, *par);
    } catch (const std::exception& e) {
        std::cout << std::flush;
        std::cerr << " ERROR - THE PROGRAM STOPPED ON AN INTERNAL FAILURE: " << e.what() << '\n';
        if (par) {
            // The other ranks learn of it at their next step together.
            int peer = 0;
            std::string why;
            par->leave(false, e.what(), peer, why);
        }
        return 2;
    }
}
