// The processes of one run.
//
// Started by mpirun, the program runs as several processes (ranks).  Rank 0
// is the program as a single process knows it: it reads the deck, writes the
// report, the plot file and the side outputs.  Every rank runs the same deck,
// sent to it by rank 0, through the same sequence of stages, so that the
// steps that the ranks take together come in the same order on every rank;
// the other ranks write nothing.  Either the frequencies of each sweep are
// dealt out to the ranks (Sweep: each rank computes its share and sends its
// output to rank 0, which writes it in frequency order), or the matrix of
// every frequency is spread over them (Spread: the distributed LU).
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
#include <vector>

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
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The ranks of the run: MPI is started when the program was started by
    // mpirun (or another MPI launcher), else the run is one process.
    static std::unique_ptr<Context> start(int& argc, char**& argv);

    int rank() const { return rank_; }
    int size() const { return size_; }
    bool lead() const { return rank_ == 0; }

    // How the run shares its work among several ranks; set by every rank
    // from the same command line before the run.
    enum class Mode { Alone, Sweep, Spread };
    void set_mode(Mode m) { mode_ = m; }
    // All ranks run the deck.
    bool together() const { return mode_ != Mode::Alone && size_ > 1; }
    // The frequencies of a sweep are dealt out to the ranks.
    bool sweeps() const { return mode_ == Mode::Sweep && size_ > 1; }
    // The matrix of each frequency is spread over the ranks.
    bool spread() const { return mode_ == Mode::Spread && size_ > 1; }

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

    // Messages between two ranks, outside the steps taken together: send()
    // returns at once (the bytes are kept until flush_sends(), which waits
    // until every one has been received); receive() waits, without spinning,
    // for the message of `tag` from rank `from`.
    void send(int to, int tag, std::string bytes);
    void flush_sends();
    std::string receive(int from, int tag);
    // Whether the message of `tag` from rank `from` has arrived.
    bool probe(int from, int tag);

    // The MPI communicator (an MPI_Comm), for the distributed matrix.
    void* comm() const { return comm_; }

private:
    // One round of the exchange: code 2 = going on, 1 = leaving normally,
    // 0 = stopped on an error.  Returns the lowest code and its rank.
    int round(int code, const std::string& reason, int& who, std::string& why);

    int rank_ = 0;
    int size_ = 1;
    Mode mode_ = Mode::Alone;
    bool mpi_ = false;   // this process started MPI
    bool left_ = false;  // the last round has been taken
    bool inStep_ = false;  // between check() and step_done()
    void* comm_ = nullptr;
    struct Pending;
    std::vector<std::unique_ptr<Pending>> sends_;
};

}  // namespace zuv::parallel

namespace zuv {
class Report;
}

namespace zuv::parallel {

// check() in a run: when another rank stopped, rank 0's report says which
// and why, and the run stops (Fatal).
void check(Context& ctx, zuv::Report& rpt);

}  // namespace zuv::parallel
