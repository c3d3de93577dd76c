// Binding of the driver's call table to the program's own routines.
#include "driver/routines.hpp"

#include "fields/couple.hpp"
#include "fields/farfield.hpp"
#include "fields/nearfield.hpp"
#include "geometry/geometry.hpp"
#include "ground/somgen.hpp"
#include "ground/widegrid.hpp"
#include "matrix/cmset.hpp"
#include "ngf/ngffile.hpp"
#include "solver/ngfsol.hpp"
#include "solver/symsol.hpp"
#include "sources/excite.hpp"
#include "sources/loads.hpp"
#include "sources/network.hpp"

namespace zuv::driver {

// Fills every slot of the call table, so a default-constructed table is ready to use. datagn goes
// through a lambda because its slot takes only the run, while geometry::datagn is also handed
// ngf::gfil. A slot added to the struct but not bound here would stay an empty std::function,
// which throws std::bad_function_call when called. concurrent is not set here and keeps its
// default of true, which sweeps_side_by_side requires before it puts frequencies on threads.
Routines::Routines()
    : datagn([](Run& run) { geometry::datagn(run, ngf::gfil); }),
      isegno(geometry::isegno),
      fblock(solver::fblock),
      cmset([](Run& run, double khdist, int extkernel) { matrix::cmset(run, khdist, extkernel); }),
      factrs(solver::factrs),
      cmngf(solver::cmngf),
      facgf(solver::facgf),
      load(sources::load),
      etmns(sources::etmns),
      netwk(sources::netwk),
      couple(fields::couple),
      nfpat(fields::nfpat),
      rdpat(fields::rdpat),
      gfout(ngf::gfout),
      make_grid([](cplx eps, Ggrid& g) { ground::make_grid(eps, g); }),
      make_wide_grid(ground::wide_grid_for) {}

}  // namespace zuv::driver
