"""The Python module against the command-line program and against physics."""

import os
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

import zuv2d

BINARY = os.environ.get("ZUV_BINARY", "zuv2d")
SOURCE = os.environ.get("ZUV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# A centre-fed dipole, 0.5 m long at 299.8 MHz (half a wavelength), with a
# vertical pattern cut every 10 degrees and a near-field line.
DIPOLE = """CM half-wave dipole
CE
SZ 21 0
GW 1 21 0 0 -0.25 0 0 0.25 0.001
GE 0
FR 0 2 0 0 290 10
EX 0 1 11 0 1
XQ
RP 0 19 2 1001 0 0 10 90
NE 0 1 1 3 0.1 0 0 0 0 0.05
EN
"""


def cli_report(tmp_path, deck_text, *options):
    deck = tmp_path / "in.deck"
    out = tmp_path / "out.txt"
    deck.write_text(deck_text)
    done = subprocess.run([BINARY, "--quiet", *options, str(deck), str(out)], cwd=tmp_path,
                          capture_output=True, text=True)
    return done.returncode, out.read_text() if out.exists() else ""


def strip_times(report):
    # The processor times differ from run to run.
    report = re.sub(r"-?\d+\.\d+ SEC", "SEC", report)
    return re.sub(r"(RUN TIME =)[^\n]*", r"\1", report)


def report_impedances(report):
    """(R, X) of each line of the antenna input parameters table."""
    z = []
    lines = report.splitlines()
    for i, line in enumerate(lines):
        if "ANTENNA INPUT PARAMETERS" in line:
            # tag and segment in six columns each, then nine fields of twelve
            row = lines[i + 4]
            field = [float(row[12 + 12 * k:24 + 12 * k]) for k in range(9)]
            z.append(complex(field[4], field[5]))
    return z


def test_run_gives_the_report_of_the_command_line_program(tmp_path):
    status, report = cli_report(tmp_path, DIPOLE)
    assert status == 0
    result = zuv2d.run(DIPOLE)
    assert strip_times(result.report) == strip_times(report)
    # The records carry the impedances the report prints, to its digits.
    printed = report_impedances(report)
    assert len(printed) == len(result.frequencies) == 2
    for f, z in zip(result.frequencies, printed):
        assert f.impedance.shape == (1,)
        assert abs(f.impedance[0] - z) <= 5e-5 * abs(z)


def test_arrays_have_the_documented_shapes_and_units():
    result = zuv2d.run(DIPOLE)
    assert result.comments and "half-wave dipole" in result.comments[0]
    f = result.frequencies[1]
    assert f.frequency_mhz == pytest.approx(300.0)
    assert f.wavelength == pytest.approx(299.8 / 300.0)
    s = f.solutions[0]
    assert s.centre.shape == (21, 3) and s.length.shape == (21,) and s.current.shape == (21,)
    # Positions and lengths in metres: the wire is 0.5 m long on the z axis.
    assert s.length.sum() == pytest.approx(0.5, rel=1e-6)
    assert s.centre[10] == pytest.approx([0, 0, 0], abs=1e-6)
    assert s.centre[-1, 2] == pytest.approx(0.25 - 0.25 / 21, rel=1e-5)
    # The feed current is the port current; the input power is 1/2 Re(V I*).
    assert s.current[10] == pytest.approx(s.ports.current[0], rel=1e-6)
    p = s.ports
    assert p.power[0] == pytest.approx(0.5 * (p.voltage[0] * np.conj(p.current[0])).real, rel=1e-6)
    assert s.power.input == pytest.approx(p.power[0], rel=1e-4)
    # A lossless wire radiates what it takes in.
    assert s.power.radiated == pytest.approx(s.power.input, rel=1e-4)
    # Pattern: 19 x 2 directions, theta fastest; broadside gain of a
    # half-wave dipole is about 2.15 dBi, no field along the axis.
    pat = f.patterns[0]
    assert pat.theta.shape == (38,) and pat.grid(pat.gain_total).shape == (2, 19)
    g, theta, _ = pat.max_gain()
    assert theta == 90.0 and g == pytest.approx(2.15, abs=0.1)
    assert pat.gain_total[0] < -99.0
    # Near field at x = 0.1 m: three points, three complex components.
    nf = f.near_fields[0]
    assert nf.position.shape == (3, 3) and nf.field.shape == (3, 3)
    assert nf.position[:, 2] == pytest.approx([0.0, 0.05, 0.1])


def test_builder_deck_runs_in_the_command_line_program_to_the_same_report(tmp_path):
    s = zuv2d.Structure("three-element Yagi")
    for tag, (x, half) in enumerate([(-0.2, 0.255), (0.0, 0.24), (0.15, 0.225)], start=1):
        s.wire(tag, 11, (x, 0, -half), (x, 0, half), 0.003)
    s.voltage_source(2, 6).frequency(295, 3, 5).pattern(1, 2, theta0=90, dphi=180)
    deck = s.deck()
    path = tmp_path / "yagi.deck"
    s.save(path)
    assert path.read_text() == deck
    assert all(len(line) <= 80 for line in deck.splitlines())
    status, report = cli_report(tmp_path, deck)
    assert status == 0
    result = s.run()
    assert strip_times(result.report) == strip_times(report)
    assert len(result.frequencies) == 3
    # Forward gain (towards +x, the director) beats the back.
    fwd = result.frequencies[1].patterns[0]
    assert fwd.phi.tolist() == [0.0, 180.0]
    assert fwd.gain_total[0] > fwd.gain_total[1] + 3.0


def test_builder_counts_symmetric_copies_for_the_table_sizes():
    s = zuv2d.Structure("square loop")
    s.wire(1, 5, (0.1, -0.1, 0), (0.1, 0.1, 0), 0.001).rotate_copies(4, tag_increment=1)
    s.voltage_source(1, 3).frequency(300)
    assert s.segment_count() == 20
    r = s.run()
    assert r.frequencies[0].solutions[0].current.shape == (20,)


def test_an_error_deck_raises_with_the_program_message():
    bad = "CE\nSZ 10 0\nGW 1 4 0 0 0 0 0 1 .001\nGE 0\nFR 0 1 0 0 300\nEX 0 7 1 0 1\nXQ\nEN\n"
    with pytest.raises(zuv2d.Error) as err:
        zuv2d.run(bad)
    assert err.value.status != 0
    # the message, the card and the deck line of the stop
    assert "ITAG" in err.value.message
    assert err.value.card == "EX" and err.value.line == 6


def test_threads_give_the_same_results_alone_and_at_once():
    decks = [DIPOLE, DIPOLE.replace("290 10", "280 15")]
    alone = [zuv2d.run(d, threads=1) for d in decks]
    together = [None, None]

    def work(i):
        together[i] = zuv2d.run(decks[i], threads=2)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert strip_times(a.report) == strip_times(b.report)
        for fa, fb in zip(a.frequencies, b.frequencies):
            np.testing.assert_array_equal(fa.solutions[0].current, fb.solutions[0].current)


def test_bad_arguments_raise_before_running():
    with pytest.raises(TypeError):
        zuv2d.run(b"CE\n")
    with pytest.raises(ValueError):
        zuv2d.run(DIPOLE, threads=0)
    with pytest.raises(ValueError):
        zuv2d.Structure().wire(1, 0, (0, 0, 0), (0, 0, 1), 0.001)


def test_optimiser_example_prints_the_gain_the_command_line_program_gives(tmp_path):
    script = os.path.join(SOURCE, "examples", "yagi_optimise.py")
    deck = tmp_path / "best.deck"
    done = subprocess.run([sys.executable,
                           script, "--maxiter", "120", "--deck", str(deck)],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    m = re.search(r"forward gain (-?\d+\.\d+) dBi, front-to-back (-?\d+\.\d+) dB", done.stdout)
    assert m, done.stdout
    gain, fb = float(m.group(1)), float(m.group(2))
    assert fb >= 15.0 - 0.005 and gain > 7.0
    status, report = cli_report(tmp_path, deck.read_text())
    assert status == 0
    # the forward direction (theta 90, phi 0) of the pattern table
    rows = [ln.split() for ln in report.splitlines()]
    forward = [r for r in rows if len(r) > 5 and r[0] == "90.00" and r[1] == "0.00"]
    assert forward, "no forward direction in the report"
    assert float(forward[0][4]) == pytest.approx(gain, abs=0.0051)


def test_the_installed_package_imports_and_runs(tmp_path):
    build = os.environ.get("ZUV_BUILD_DIR")
    if not build:
        pytest.skip("ZUV_BUILD_DIR not set (run through CTest)")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    site = prefix / os.environ["ZUV_PYTHON_INSTALL_DIR"]
    code = ("import zuv2d, sys; r = zuv2d.run(sys.stdin.read()); "
            "print(zuv2d.__file__); print(r.frequencies[0].impedance[0].real)")
    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c", code], input=DIPOLE, capture_output=True, text=True, env=env,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, resistance = done.stdout.split()
    assert where.startswith(str(site))
    assert float(resistance) > 0


def test_the_python3_on_path_imports_the_build_tree_package(tmp_path):
    # `python3 -c "import zuv2d"` as a user types it, whichever python3 the
    # PATH finds first (on some machines not the interpreter of the build).
    import shutil
    exe = shutil.which("python3")
    if exe is None:
        pytest.skip("no python3 on PATH")
    done = subprocess.run([exe, "-c", "import zuv2d; print(zuv2d.__version__)"], capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == zuv2d.__version__


def test_model_warnings_come_with_the_result():
    # three segments of 2/3 m at 300 MHz: each longer than a tenth of a wavelength
    coarse = "CE\nSZ 3 0\nGW 1 3 0 0 -1 0 0 1 .001\nGE 0\nFR 0 1 0 0 300\nEX 0 1 2 0 1\nXQ\nEN\n"
    result = zuv2d.run(coarse)
    assert any("wavelength" in w for w in result.warnings), result.warnings
    assert zuv2d.run(DIPOLE).warnings == []


def test_a_thread_count_beyond_the_processors_is_cut_with_a_note():
    # Far more threads than any machine has: the run uses what the process
    # can, gives the report of one thread, and says so.
    one = zuv2d.run(DIPOLE, threads=1)
    many = zuv2d.run(DIPOLE, threads=100000)
    assert strip_times(many.report) == strip_times(one.report)
    assert "threads=100000 asks for more threads than the process can use" in many.console


def test_the_report_goes_to_a_file_or_a_callable_instead_of_memory(tmp_path):
    kept = zuv2d.run(DIPOLE)
    path = tmp_path / "report.txt"
    to_file = zuv2d.run(DIPOLE, report=path)
    assert to_file.report is None
    assert strip_times(path.read_text()) == strip_times(kept.report)
    pieces = []
    to_callable = zuv2d.run(DIPOLE, report=pieces.append)
    assert to_callable.report is None
    assert pieces and all(p.endswith("\n") for p in pieces)
    assert strip_times("".join(pieces)) == strip_times(kept.report)
    # the records come back all the same
    np.testing.assert_array_equal(to_callable.frequencies[0].impedance, kept.frequencies[0].impedance)
    # never over a directory or a side file the run may read
    with pytest.raises(ValueError):
        zuv2d.run(DIPOLE, report=tmp_path)
    grid = tmp_path / "SOM2D.ZUV"
    grid.write_bytes(b"a grid")
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        with pytest.raises(ValueError):
            zuv2d.run(DIPOLE, report="SOM2D.ZUV")
    finally:
        os.chdir(here)
    assert grid.read_bytes() == b"a grid"


def test_a_callable_that_fails_stops_the_run_and_its_exception_is_raised():
    class Full(Exception):
        pass

    def full(_text):
        raise Full("no room")

    with pytest.raises(Full):
        zuv2d.run(DIPOLE, report=full)


def test_ctrl_c_interrupts_a_run_with_keyboard_interrupt(tmp_path):
    # A near field of ten million points takes minutes; SIGINT half a second
    # after the run starts must end it with KeyboardInterrupt, not after it
    # (the subprocess's timeout only keeps a hang from stalling the suite).
    script = tmp_path / "interrupt.py"
    script.write_text(
        "import os, signal, threading, zuv2d\n"
        "deck = 'CE\\nSZ 101 0\\nGW 1 101 0 0 -0.25 0 0 0.25 0.001\\nGE 0\\nFR 0 1 0 0 299.8\\nEX 0 1 51 0 1\\n'"
        " + 'NE 0 1000 1000 10 0.01 0.01 0.01 0.01 0.01 0.01\\nEN\\n'\n"
        "threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()\n"
        "try:\n"
        "    zuv2d.run(deck, report=lambda text: None)\n"
        "    print('finished')\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=600, env=env)
    assert done.stdout.strip() == "interrupted", done.stdout + done.stderr


# A vertical dipole a tenth of a wavelength over a lossy Sommerfeld ground.
GROUND_DIPOLE = """CM dipole over a lossy ground
CE
SZ 11 0
GW 1 11 0 0 0.1 0 0 0.4 0.001
GE 0
GN 2 0 0 0 10 0.2
FR 0 1 0 0 299.8
EX 0 1 6 0 1
XQ
NE 0 1 1 1 3 1 0.2 0 0 0
EN
"""


def test_ground_grid_chooses_the_sommerfeld_grid_as_the_command_line_does(tmp_path):
    status, report = cli_report(tmp_path, GROUND_DIPOLE, "--ground-grid=wide")
    assert status == 0
    wide = zuv2d.run(GROUND_DIPOLE, ground_grid="wide")
    assert strip_times(wide.report) == strip_times(report)
    # The grid made in memory is another model beyond a wavelength (the
    # near field at three wavelengths), so the reports differ.
    auto = zuv2d.run(GROUND_DIPOLE, ground_grid="auto")
    assert auto.report != wide.report
    with pytest.raises(ValueError):
        zuv2d.run(GROUND_DIPOLE, ground_grid="exact")


def test_builder_symbols_give_the_numbers_they_stand_for_and_set_replaces_them():
    def dipole(half):
        s = zuv2d.Structure("dipole")
        s.wire(1, 21, (0, 0, -half), (0, 0, half), 0.001)
        s.voltage_source(1, 11)
        s.frequency(299.8)
        return s

    s = zuv2d.Structure("dipole with symbols")
    s.symbols(WL=1.0, LEN="0.47 * WL")
    s.wire(1, 21, (0, 0, "-LEN / 2"), (0, 0, "LEN / 2"), 0.001)
    s.voltage_source(1, 11)
    s.frequency(299.8)
    deck = s.deck()
    assert "SY WL=1, LEN=0.47 * WL" in deck
    assert "GW 1, 21, 0, 0, -LEN / 2, 0, 0, LEN / 2, 0.001" in deck
    z_sym = s.run(threads=1).frequencies[0].impedance[0]
    assert z_sym == dipole(0.47 / 2).run(threads=1).frequencies[0].impedance[0]
    # set= is editing the card: LEN 0.5 is the half-wave dipole
    z_set = zuv2d.run(deck, threads=1, set={"LEN": 0.5}).frequencies[0].impedance[0]
    assert z_set == dipole(0.25).run(threads=1).frequencies[0].impedance[0]
    assert z_set != z_sym


# The command line's optimiser on the example's problem: a three-element
# Yagi at 300 MHz for forward gain with F/B >= 15 dB and SWR <= 2 on 50 ohms.
def test_command_line_optimiser_does_at_least_as_well_as_the_python_example(tmp_path):
    script = os.path.join(SOURCE, "examples", "yagi_optimise.py")
    done = subprocess.run([sys.executable, script, "--deck", str(tmp_path / "py.deck")],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    m = re.search(r"forward gain (-?\d+\.\d+) dBi", done.stdout)
    assert m, done.stdout
    python_gain = float(m.group(1))

    with open(os.path.join(SOURCE, "examples", "yagi_design.deck")) as f:
        deck = re.sub(r"(?m)^FR .*$", "FR 0 1 0 0 300", f.read())
    (tmp_path / "yagi.deck").write_text(deck)
    with open(os.path.join(SOURCE, "examples", "yagi_design.goals")) as f:
        goals = re.sub(r"(?m)^best .*$", "best best.deck", f.read())
    (tmp_path / "yagi.goals").write_text(goals)
    run = subprocess.run([BINARY, "--quiet", "--optimise", "yagi.goals", "yagi.deck", "yagi.out"],
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    # the written deck, run alone, holds the limits and beats the example
    f = zuv2d.run((tmp_path / "best.deck").read_text(), threads=1).frequencies[0]
    g = f.patterns[0].gain_total
    z = complex(f.impedance[0])
    rho = abs((z - 50) / (z + 50))
    assert g[0] - g[1] >= 15.0 - 1e-6
    assert (1 + rho) / (1 - rho) <= 2.0 + 1e-6
    assert g[0] >= python_gain - 0.005
