#!/usr/bin/env bash
# Several MPI ranks on one machine, with the cores used the same way in
# every configuration (ranks x threads = CORES):
#  - a sweep of 200 frequencies of a 500-unknown structure on 1, 2 and 4
#    ranks (one process: its frequencies side by side on its threads);
#  - a 6000-unknown matrix filled and factored with --distributed-lu on 2
#    and 4 ranks, against one process (the blocked LU on OpenBLAS).
# Prints the wall time of each run and, for the matrix, the fill and factor
# times of the report.  Usage: bench/ranks.sh [BUILD_DIR] [CORES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cores=${2:-4}
bin="$build/zuv2d"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
[ "$(id -u)" -eq 0 ] && export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

cat > sweep.deck <<'DECK'
CM 200 frequencies of a 500-segment wire pair
CE
SZ 500 0
GW 1 250 0 0 -2.5 0 0 2.5 0.001
GW 2 250 0.3 0 -2.5 0.3 0 2.5 0.001
GE 0
FR 0 200 0 0 20 0.1
EX 0 1 125 0 1.0 0.0
XQ
EN
DECK
cat > big.deck <<'DECK'
CM a 6000-segment wire pair, one frequency
CE
SZ 6000 0
GW 1 3000 0 0 -50 0 0 50 0.001
GW 2 3000 1 0 -50 1 0 50 0.001
GE 0
FR 0 1 0 0 29
EX 0 1 1500 0 1.0 0.0
XQ
EN
DECK

run() {  # ranks, extra options, deck
  local n=$1 opts=$2 deck=$3 t0 t1
  t0=$(date +%s.%N)
  if [ "$n" -eq 1 ]; then
    OMP_NUM_THREADS=$cores "$bin" -q $opts "$deck" out.txt
  else
    OMP_NUM_THREADS=$((cores / n)) OPENBLAS_NUM_THREADS=$((cores / n)) \
      mpirun --oversubscribe --bind-to none -np "$n" "$bin" -q $opts "$deck" out.txt
  fi
  t1=$(date +%s.%N)
  printf '%-8s ranks=%d threads=%d  wall %7.2f s' "$deck" "$n" $((cores / n)) "$(echo "$t1 - $t0" | bc)"
  grep -m1 "FILL=" out.txt | sed 's/  */ /g' || true
  echo
}
for n in 1 2 4; do run "$n" "" sweep.deck; done
for n in 1 2 4; do run "$n" "--distributed-lu" big.deck; done
