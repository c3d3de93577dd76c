// The processes of one run.
//
// Started by mpirun, the program runs as several processes (ranks).  Rank 0
// is the program as a single process knows it: it reads the deck, writes the
// report, the plot file and the side outputs.  When the run spreads a matrix
// over the ranks (the distributed LU), every rank runs the same deck, sent
// to it by rank 0, through the same sequence of stages, so that the steps
// that all ranks take together (the fill of their shares of the matrix, the
// factorization, each solution) come in the same order on every rank; the
// other ranks write nothing.
//
// Every step taken together begins with a check that all ranks are still in
// the run (check()), and every rank ends with leave(): a rank that stops on
// an error takes part in one last check with its reason, so the others learn
// who stopped and why at their next step instead of waiting for it forever.
// Built without MPI, or started without mpirun, there is one rank and none
// of this does anything.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace zuv::parallel {

// Another rank stopped the run (or this rank cannot go on with it).
class PeerStopped : public std::runtime_error {
public:
    PeerStopped(int rank, const std::string& reason) : std::runtime_error(reason), rank_(rank) {}
    int rank() const { return rank_; }

private:
    int rank_;
};

class Context {
public:
    // One process.
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The ranks of the run: MPI is started when the program was started by
    // mpirun (or another MPI launcher), else the run is one process.
    static std::unique_ptr<Context> start(int& argc, char**& argv);

    int rank() const { return rank_; }
    int size() const { return size_; }
    bool lead() const { return rank_ == 0; }

    // Whether this run spreads its work over the ranks (several ranks, and a
    // command line that asks for it); set by every rank from the same
    // command line before the run.
    bool spread() const { return spread_ && size_ > 1; }
    void set_spread(bool on) { spread_ = on; }

    // Before a step the ranks take together: returns when every rank is
    // ready for it; throws PeerStopped when a rank has stopped.
    void check();
    // The step begun by check() is complete on this rank.  A rank that
    // stops inside a step (the others are waiting in it for this one) can
    // no longer tell them: it ends the whole run at once (MPI_Abort) when it
    // leaves, after its own report is written.
    void step_done() { inStep_ = false; }
    // This rank leaves the run, normally (ok) or on an error (its reason).
    // When another rank stopped on an error first, returns its rank and
    // reason in `peer` and true.
    bool leave(bool ok, const std::string& reason, int& peer, std::string& why);

    // Rank 0 sends the deck to the other ranks; they receive it.
    void share(std::string& text);

    // The MPI communicator (an MPI_Comm), for the distributed matrix.
    void* comm() const { return comm_; }

private:
    // One round of the exchange: code 2 = going on, 1 = leaving normally,
    // 0 = stopped on an error.  Returns the lowest code and its rank.
    int round(int code, const std::string& reason, int& who, std::string& why);

    int rank_ = 0;
    int size_ = 1;
    bool spread_ = false;
    bool mpi_ = false;   // this process started MPI
    bool left_ = false;  // the last round has been taken
    bool inStep_ = false;  // between check() and step_done()
    void* comm_ = nullptr;
};

}  // namespace zuv::parallel
