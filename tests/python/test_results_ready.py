"""Results ready to use from Python: figures of merit, segments as the deck
names them, the deck's decimals, the builder's lines, networks and coupling
ports, the ground grid of a run, errors that say where, and the pattern
example."""

import os
import subprocess
import sys

import numpy as np
import pytest

import zuv2d

SOURCE = os.environ.get("ZUV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def two_dipoles(spacing, **line):
    """Two half-wave dipoles along z, `spacing` metres apart on x, the first
    fed, the second joined to it by a transmission line."""
    s = zuv2d.Structure("two dipoles joined by a line\nthe first fed")
    s.wire(1, 21, (0, 0, -0.25), (0, 0, 0.25), 0.001)
    s.wire(2, 21, (spacing, 0, -0.25), (spacing, 0, 0.25), 0.001)
    s.frequency(299.8)
    if line:
        s.transmission_line(1, 11, 2, 11, **line)
    s.voltage_source(1, 11)
    return s


def centre_currents(result):
    sol = result.frequencies[0].solutions[0]
    at = lambda tag: sol.current[(sol.tag == tag) & (sol.segment == 11)][0]  # noqa: E731
    return at(1), at(2)


def test_half_wave_line_feeds_the_second_dipole_in_antiphase_and_crossed_in_phase():
    # A lossless half-wave line repeats the voltage with its sign reversed;
    # crossing its ends restores it.  Five wavelengths apart the dipoles
    # hardly couple, so their centre currents follow the voltages.
    for crossed, sign in ((False, -1.0), (True, 1.0)):
        i1, i2 = centre_currents(two_dipoles(5.0, z0=50.0, length=0.5, crossed=crossed).run())
        assert abs(i2 / i1 - sign) < 0.1, (crossed, i2 / i1)


def test_network_of_a_quarter_wave_line_acts_as_the_line():
    # The short-circuit admittances of a lossless line of electrical length
    # 90 degrees: y11 = y22 = 0, y12 = j / z0.  The network then gives the
    # currents the line gives.
    z0 = 75.0
    line = centre_currents(two_dipoles(3.0, z0=z0, length=0.25).run())
    s = two_dipoles(3.0).network(1, 11, 2, 11, 0, 1j / z0, 0)
    assert "NT 1 11 2 11" in s.deck()
    network = centre_currents(s.run())
    for a, b in zip(line, network):
        assert abs(a - b) <= 1e-6 * abs(a)


def test_coupling_ports_give_a_reciprocal_admittance_matrix():
    s = zuv2d.Structure("two dipoles, coupling")
    s.wire(1, 21, (0, 0, -0.25), (0, 0, 0.25), 0.001)
    s.wire(2, 21, (0.5, 0, -0.25), (0.5, 0, 0.25), 0.001)
    s.frequency(299.8).coupling([(1, 11), (2, 11)])
    deck = s.deck()
    assert "CP 1 11 2 11" in deck and deck.count("XQ") == 2
    c = s.run().frequencies[-1].couplings[-1]
    assert list(c.tag) == [1, 2] and list(c.segment) == [11, 11] and list(c.absolute_segment) == [11, 32]
    assert abs(c.y[0, 1] - c.y[1, 0]) <= 1e-3 * abs(c.y[0, 1])
    with pytest.raises(ValueError):
        s.coupling([(1, 1)])


def test_figures_of_merit_of_a_phased_pair_against_its_gains():
    # A quarter-wave spaced pair fed by two sources 90 degrees apart: an
    # endfire beam along the x axis; the figures agree with the gain arrays.
    s = zuv2d.Structure("phased pair")
    s.wire(1, 21, (0, 0, -0.25), (0, 0, 0.25), 0.001)
    s.wire(2, 21, (-0.25, 0, -0.25), (-0.25, 0, 0.25), 0.001)
    s.frequency(299.8).voltage_source(1, 11, 1.0).voltage_source(2, 11, -1j)
    s.pattern(37, 72, dtheta=5, dphi=5)
    f = s.run().frequencies[0]
    m = f.merit
    pat = f.patterns[0]
    assert m is pat.merit and m.theta == 90.0 and m.phi in (0.0, 180.0)
    at = lambda t, p: pat.gain_total[(pat.theta == t) & (pat.phi == p)][0]  # noqa: E731
    back = (m.phi + 180.0) % 360.0
    assert m.gain == at(90.0, m.phi) == pat.gain_total.max()
    assert m.front_to_back == pytest.approx(at(90.0, m.phi) - at(90.0, back), abs=1e-12)
    assert m.front_to_back > 3.0 and m.front_to_rear <= m.front_to_back
    assert 90.0 < m.beamwidth_azimuth < 200.0
    # free space, lossless wires: the far field carries the input power
    assert m.radiation_efficiency == pytest.approx(1.0, abs=0.01)
    assert f.solutions[0].power.efficiency == pytest.approx(100.0)


def test_pattern_over_a_ground_is_a_grid_of_the_upper_half():
    s = zuv2d.Structure("dipole over ground")
    s.wire(1, 21, (0, -0.25, 0.3), (0, 0.25, 0.3), 0.001).ground("perfect").frequency(299.8).voltage_source(1, 11)
    s.pattern(37, 4, dtheta=5, dphi=90)
    pat = s.run().frequencies[0].patterns[0]
    g = pat.grid(pat.theta)
    assert g.shape == (4, 19) and g[0, -1] == 90.0
    # phi every 90 degrees: too coarse for the radiated power
    assert pat.merit.radiation_efficiency is None


def test_segments_are_named_within_their_tags_and_frequencies_are_the_decks_decimals():
    s = zuv2d.Structure("two wires, swept")
    s.wire(1, 5, (0, 0, 0), (0, 0, 1), 0.001).wire(2, 7, (1, 0, 0), (1, 0, 1), 0.001)
    # 6.95 + 3 x 0.05 is 7.1000000000000005 in binary
    s.frequency(6.95, 8, 0.05).voltage_source(2, 4)
    r = s.run()
    assert [f.frequency_mhz for f in r.frequencies] == [6.95, 7.0, 7.05, 7.1, 7.15, 7.2, 7.25, 7.3]
    p = r.frequencies[0].ports
    assert (p.tag[0], p.segment[0], p.absolute_segment[0]) == (2, 4, 9)
    sol = r.frequencies[0].solutions[0]
    assert list(sol.segment) == [1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 6, 7]
    assert list(sol.absolute_segment) == list(range(1, 13))
    f, z = r.impedance_sweep()
    assert len(f) == 8 and len(set(f)) == 8


def test_ground_grid_of_a_run(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # no grid file here
    s = zuv2d.Structure("vertical over a Sommerfeld ground")
    s.wire(1, 10, (0, 0, 0.1), (0, 0, 5), 0.01).ground("sommerfeld", 10, 0.01).frequency(14).voltage_source(1, 1)
    with pytest.raises(zuv2d.Error) as e:
        s.run()
    assert "SOMMERFELD" in str(e.value)
    assert s.run(ground_grid="auto").frequencies[0].impedance[0].real > 0
    with pytest.raises(ValueError):
        zuv2d.run(s.deck(), ground_grid="wide open")


def test_error_text_names_the_line_the_card_and_the_reason():
    deck = "CM x\nCE\nSZ 10 0\nGW 1 5 0 0 0 0 0 1 0.001\nGE 0\nEX 0 1 9 0 1\nXQ\nEN\n"
    with pytest.raises(zuv2d.Error) as e:
        zuv2d.run(deck)
    text = str(e.value)
    assert text.startswith("deck line 6, card EX: ") and "SEGMENT 9" in text
    assert e.value.line == 6 and e.value.card == "EX"


def test_save_ends_with_a_newline_and_writes_every_comment_line(tmp_path):
    s = two_dipoles(1.0)
    path = tmp_path / "d.deck"
    s.save(path)
    text = path.read_text()
    assert text == s.deck() and text.endswith("EN\n")
    assert text.splitlines()[:2] == ["CM two dipoles joined by a line", "CE the first fed"]
    assert s.run().comments[:2] == [" two dipoles joined by a line", " the first fed"]


def test_plot_pattern_example_runs_under_an_interpreter_without_numpy(tmp_path):
    # -S leaves the system's site directories (and so numpy) off the path, as
    # a pyenv python3 found before the system's does; the module brings its own.
    path = tmp_path / "p.deck"
    path.write_text("CM d\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n"
                    "EX 0 1 11 0 1\nRP 0 37 1 1000 0 0 5 0\nEN\n")
    script = os.path.join(SOURCE, "examples", "plot_pattern.py")
    done = subprocess.run([sys.executable, "-S", script, str(path), str(tmp_path / "p.png")],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "elevation cut" in done.stdout


@pytest.mark.parametrize("deck, kind, status", [
    # a vertical cut: the elevation cut through the maximum
    ("RP 0 37 1 1000 0 0 5 0", "elevation cut", 0),
    # a horizontal cut only: the azimuth cut, not an empty picture
    ("RP 0 1 73 1000 90 0 0 5", "azimuth cut", 0),
    # one direction: nothing to plot, said so
    ("RP 0 1 1 1000 90 0 0 0", "nothing to plot", 1),
])
def test_plot_pattern_example_says_what_it_plots(tmp_path, deck, kind, status):
    path = tmp_path / "p.deck"
    path.write_text("CM d\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n"
                    f"EX 0 1 11 0 1\n{deck}\nEN\n")
    script = os.path.join(SOURCE, "examples", "plot_pattern.py")
    done = subprocess.run([sys.executable, script, str(path), str(tmp_path / "p.png")], capture_output=True,
                          text=True, cwd=tmp_path)
    assert done.returncode == status, done.stderr
    assert kind in done.stdout + done.stderr
    if status == 0:
        assert "maximum" in done.stdout and "front/back" in done.stdout
