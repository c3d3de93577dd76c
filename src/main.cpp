// zuv2d: the program.  Everything happens in the driver's entry; a failure
// that escapes it still ends with a message and a status, never a crash.
#include <csignal>
#include <exception>
#include <iostream>

#include "driver/entry.hpp"

int main(int argc, char** argv) {
    // A file-size limit must make the write fail (and the run say so), not
    // kill the program with SIGXFSZ before it can.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return zuv::driver::main_entry(argc, argv, std::cin, std::cout);
    } catch (const std::exception& e) {
        std::cout << std::flush;
        std::cerr << " ERROR - THE PROGRAM STOPPED ON AN INTERNAL FAILURE: " << e.what() << '\n';
        return 2;
    }
}
