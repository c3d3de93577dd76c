// The processes of one run.
#include "parallel/context.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "shared/fatal.hpp"
#include "shared/report.hpp"

#ifdef ZUV_HAVE_MPI
#include <mpi.h>
#endif

namespace zuv::parallel {

namespace {

#ifdef ZUV_HAVE_MPI
// Whether an MPI launcher started this process (OpenMPI, PMIx, PMI):
// without one the program never touches MPI.
bool launched_by_mpi() {
    // One variable is enough, even with an empty value, since just the pointer is tested. When
    // none is set, start() returns a context of one rank.
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v) != nullptr) return true;
    return false;
}

// The header keeps the communicator as void* so that it needs no mpi.h. The pointer is valid only
// after start() has started MPI.
MPI_Comm& comm_of(void* p) { return *static_cast<MPI_Comm*>(p); }

// Waits for a request without spinning on a core: a rank waiting for the
// others (rank 0 writing a pattern, the others waiting for the next matrix)
// leaves its cores to the work.
void wait_for(MPI_Request& req) {
    // The pause doubles from 20 microseconds while it is below 2000, so it settles at 2560: short
    // waits end quickly and long ones cost little.
    int done = 0;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        MPI_Test(&req, &done, MPI_STATUS_IGNORE);
        if (done) return;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::microseconds(2000)) pause *= 2;
    }
}

// A fixed length lets every rank post the same broadcast without first agreeing on a size; longer
// reasons are cut to 399 characters.
constexpr int kReasonLength = 400;
#endif

}  // namespace

// Keeps a message and its request together on the heap, so the buffer MPI reads from does not move
// when sends_ grows.
struct Context::Pending {
    std::string bytes;
#ifdef ZUV_HAVE_MPI
    MPI_Request req;
#endif
};

Context::Context() = default;

// Defined here because destroying sends_ needs the complete Pending. Clearing it does not wait for
// the requests, so flush_sends() has to come first; the communicator must be freed before
// MPI_Finalize.
Context::~Context() {
#ifdef ZUV_HAVE_MPI
    if (mpi_) {
        sends_.clear();
        MPI_Comm_free(&comm_of(comm_));
        delete static_cast<MPI_Comm*>(comm_);
        MPI_Finalize();
    }
#endif
}

std::unique_ptr<Context> Context::start(int& argc, char**& argv) {
    auto c = std::make_unique<Context>();
#ifdef ZUV_HAVE_MPI
    if (!launched_by_mpi()) return c;
    // Only the main thread calls MPI; the OpenMP threads of a rank compute.
    int provided = 0;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS)
        throw std::runtime_error("MPI could not be started");
    c->mpi_ = true;
    auto* comm = new MPI_Comm;
    // A private copy of the world communicator keeps these messages apart from those of libraries
    // that use MPI_COMM_WORLD.
    MPI_Comm_dup(MPI_COMM_WORLD, comm);
    c->comm_ = comm;
    MPI_Comm_rank(*comm, &c->rank_);
    MPI_Comm_size(*comm, &c->size_);
#else
    (void)argc;
    (void)argv;
#endif
    return c;
}

// Collective: each rank must enter the same round. MINLOC picks the lowest code and, on a tie, the
// lowest rank: codes 2, 0, 0 on ranks 0 to 2 give code 0 from rank 1. All ranks see the same
// result, so they agree on whether the broadcast of the reason follows.
int Context::round(int code, const std::string& reason, int& who, std::string& why) {
    who = rank_;
    why.clear();
#ifdef ZUV_HAVE_MPI
    struct {
        int code, rank;
    } in{code, rank_}, out{code, rank_};
    MPI_Request req;
    MPI_Iallreduce(&in, &out, 1, MPI_2INT, MPI_MINLOC, comm_of(comm_), &req);
    wait_for(req);
    who = out.rank;
    if (out.code == 0) {
        // The reason of the (lowest) rank that stopped.
        std::vector<char> text(kReasonLength, '\0');
        // Copies at most 399 characters into a zeroed buffer, so the text stays terminated.
        if (who == rank_) std::strncpy(text.data(), reason.c_str(), kReasonLength - 1);
        MPI_Bcast(text.data(), kReasonLength, MPI_CHAR, who, comm_of(comm_));
        why.assign(text.data());
    }
    return out.code;
#else
    (void)reason;
    return code;
#endif
}

void Context::check() {
    if (!together()) return;
    // Thrown without a round, because the other ranks no longer expect this one and the call would
    // wait for them.
    if (left_) throw PeerStopped(rank_, "THIS PROCESS HAS LEFT THE RUN");
    int who = 0;
    std::string why;
    const int code = round(2, {}, who, why);
    if (code == 2) {
        inStep_ = true;
        return;
    }
    left_ = true;  // whoever stopped or left, that was the last round
    // A normal departure broadcasts no text, so the reason is supplied here.
    if (code == 1) why = "IT ENDED ITS RUN BEFORE THE OTHERS";
    throw PeerStopped(who, why);
}

// After a check that threw, or on a second call, it returns false and leaves peer and why
// untouched. If ranks 1 and 2 both stop on errors in the same round, both get peer 1, but only
// rank 2 returns true.
bool Context::leave(bool ok, const std::string& reason, int& peer, std::string& why) {
    if (!together() || left_) return false;
    left_ = true;
#ifdef ZUV_HAVE_MPI
    // The others are waiting inside a different collective call, so a round here would not match
    // theirs.
    if (inStep_) MPI_Abort(comm_of(comm_), ok ? 2 : 1);
#endif
    const int code = round(ok ? 1 : 0, reason, peer, why);
    return code == 0 && peer != rank_;
}

void Context::share(std::string& text) {
    if (!together()) return;
    check();
#ifdef ZUV_HAVE_MPI
    // The length goes first so that the receiving ranks can size their strings before the text
    // arrives.
    long n = static_cast<long>(text.size());
    MPI_Bcast(&n, 1, MPI_LONG, 0, comm_of(comm_));
    text.resize(static_cast<std::size_t>(n));
    MPI_Bcast(text.data(), static_cast<int>(n), MPI_CHAR, 0, comm_of(comm_));
#endif
    step_done();
}

void Context::send(int to, int tag, std::string bytes) {
    auto p = std::make_unique<Pending>();
    // The bytes move to their final place before MPI_Isend is given their address; they must stay
    // unchanged until the request completes.
    p->bytes = std::move(bytes);
#ifdef ZUV_HAVE_MPI
    if (p->bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("a message over 2 GB");
    MPI_Isend(p->bytes.data(), static_cast<int>(p->bytes.size()), MPI_CHAR, to, tag, comm_of(comm_), &p->req);
#else
    (void)to;
    (void)tag;
#endif
    sends_.push_back(std::move(p));
}

void Context::flush_sends() {
#ifdef ZUV_HAVE_MPI
    for (auto& p : sends_) wait_for(p->req);
#endif
    sends_.clear();
}

// Leaves the message in the queue, so receive() is still needed to take it.
bool Context::probe(int from, int tag) {
    int there = 0;
#ifdef ZUV_HAVE_MPI
    MPI_Iprobe(from, tag, comm_of(comm_), &there, MPI_STATUS_IGNORE);
#else
    (void)from;
    (void)tag;
#endif
    return there != 0;
}

std::string Context::receive(int from, int tag) {
    std::string bytes;
#ifdef ZUV_HAVE_MPI
    MPI_Status st;
    int there = 0;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        // Probing first gives the length for the buffer. MPI keeps messages of one sender and tag
        // in order, so the receive below takes the one probed.
        MPI_Iprobe(from, tag, comm_of(comm_), &there, &st);
        if (there) break;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::microseconds(2000)) pause *= 2;
    }
    int n = 0;
    MPI_Get_count(&st, MPI_CHAR, &n);
    bytes.resize(static_cast<std::size_t>(n));
    MPI_Recv(bytes.data(), n, MPI_CHAR, from, tag, comm_of(comm_), MPI_STATUS_IGNORE);
#else
    (void)from;
    (void)tag;
#endif
    return bytes;
}

// Turns PeerStopped into a report line and a Fatal. By then ctx.check() has marked the context as
// left, so a later leave() takes no further round.
void check(Context& ctx, Report& rpt) {
    try {
        ctx.check();
    } catch (const PeerStopped& e) {
        rpt.put(R"(/, " ERROR - PROCESS", I5, " OF THE RUN STOPPED: ", A)", e.rank(), e.what());
        throw Fatal("PROCESS " + std::to_string(e.rank()) + " OF THE RUN STOPPED: " + e.what());
    }
}

}  // namespace zuv::parallel
