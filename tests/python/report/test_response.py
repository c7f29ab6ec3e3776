"""--response: the building's response against random-vibration theory.

The theory is held to an independent computation (the dynamic stiffness
K - W^2 M + i W C solved per frequency, not the modes, and the floor
forces' cross-spectra built here); the steady-state response of simulated
records to the theory within the report's 99.9 % sampling interval over
several seeds, for a building with the default period and one whose period
sits at the peak of f S(f) of the gusts; a very stiff building to its
quasi-static limit K^-1 F(t).
"""
import json
import math

import numpy as np
import pytest

from report_support import example_building, report
from windload.files.building import BuildingGeometry
from windload.files.units import NEWTONS_PER_KIP
from windload.report import analysis, building_response, inputs

pytest.importorskip("windload._core")
SPEED, DRAG = 100.0, 1.3


def event_analysis(stories, height_m, width_m, seed):
    """The Analysis of one simulated record of a building in metres."""
    import windload
    sim = windload.simulate(stories, height_m, width_m, "m", wind_speed=SPEED,
                            drag_coefficient=DRAG, seed=seed)
    geometry = BuildingGeometry("m", "m", True, height_m / 0.0254, width_m / 0.0254, stories)
    event = inputs.WindEvent(1, SPEED, DRAG, sim.dt, sim.forces, sim.pressure_ranges)
    return analysis.analyse(event, geometry), geometry


def force_cross_spectra(stories, height, width, f):
    """S_F(f) in N^2/Hz, (frequencies, floors, floors), from the model's formulas."""
    h = np.full(stories, height / stories)
    z = np.cumsum(h)
    vb = SPEED * 0.44704 * 0.65
    u = (z / 10.0) ** (1 / 6.5) * vb
    scale = 200 * (vb * 0.4 / math.log(10 / 0.02)) ** 2
    s = scale * (z / u) / (1 + 50 * f[:, None] * z / u) ** (5 / 3)
    coherence = 0.999 * np.exp(-10 * f[:, None, None] * abs(z[:, None] - z)
                               / ((u[:, None] + u) / 2))
    coherence[:, range(stories), range(stories)] = 1.0
    c = 1.226 * u * DRAG * h * width
    return coherence * np.sqrt(s[:, :, None] * s[:, None, :]) * c[:, None] * c


def direct_top_gains(model, f, dt):
    """Top-floor displacement and acceleration per floor force at the
    samples, from the dynamic stiffness solved at each alias line."""
    m, k = model.floor_masses_kg, model.story_stiffness_N_per_m
    n = m.size
    K = np.diag(k + np.append(k[1:], 0.0)) - np.diag(k[1:], 1) - np.diag(k[1:], -1)
    w2, v = np.linalg.eigh(K / np.sqrt(np.outer(m, m)))
    phi = v / np.sqrt(m)[:, None]
    C = (m[:, None] * phi) @ np.diag(2 * model.damping * np.sqrt(w2)) @ (m[:, None] * phi).T
    M = np.diag(m)
    disp = np.zeros((f.size, n), dtype=complex)
    rest = np.zeros((f.size, n), dtype=complex)
    for alias in range(-300, 301):
        W = 2 * math.pi * (f + alias / dt)
        H = np.linalg.inv(K - W[:, None, None] ** 2 * M + 1j * W[:, None, None] * C)
        weight = np.sinc(f * dt + alias) ** 2
        disp += weight[:, None] * H[:, -1, :]
        # -W^2 H = M^-1 (I - (K + i W C) H): the aliases of the identity sum to it
        rest += weight[:, None] * ((K + 1j * W[:, None, None] * C) @ H)[:, -1, :]
    acc = (np.eye(n)[-1] - rest) / m[-1]
    return disp, acc


def test_theory_against_an_independent_computation():
    a, geometry = event_analysis(4, 14.0, 20.0, 3)
    model = building_response.building_model(geometry, {})
    found = building_response.building_response(a, model, {})
    f = a.freq
    disp, acc = direct_top_gains(model, f, 0.1)
    S = force_cross_spectra(4, 14.0, 20.0, f)
    weights = np.ones(f.size)
    weights[-1] = 0.5
    for gain, q in ((disp, found.displacement), (acc, found.acceleration)):
        spectrum = np.einsum("mi,mij,mj->m", gain, S, gain.conj()).real
        assert q.sigma_theory == pytest.approx(math.sqrt((weights * spectrum).sum() / 600),
                                               rel=1e-11)
    flexibility = np.linalg.inv(np.diag(model.story_stiffness_N_per_m
                                        + np.append(model.story_stiffness_N_per_m[1:], 0))
                                - np.diag(model.story_stiffness_N_per_m[1:], 1)
                                - np.diag(model.story_stiffness_N_per_m[1:], -1))[-1]
    background = np.einsum("i,mij,j->m", flexibility, S, flexibility)
    assert found.background_theory == pytest.approx((weights * background).sum() / 600, rel=1e-11)


def gust_peak_period(stories, height, width):
    """1 / the frequency where f S(f) of the top floor's force peaks."""
    f = np.arange(1, 3001) / 600
    return 1 / f[np.argmax(f * force_cross_spectra(stories, height, width, f)[:, -1, -1])]


# (stories, height m, width m, period (None: the default), damping, seeds)
BUILDINGS = [
    pytest.param(6, 24.0, 20.0, None, None, range(21, 27), id="default period 1.5 s, 1 %"),
    pytest.param(5, 20.0, 20.0, "gust peak", 0.02, range(31, 37), id="period at the gust peak"),
]


@pytest.mark.parametrize("stories, height, width, period, damping, seeds", BUILDINGS)
def test_simulated_sigma_within_its_sampling_interval(stories, height, width, period, damping,
                                                      seeds):
    if period == "gust peak":
        period = gust_peak_period(stories, height, width)
    given = {"period": period, "damping": damping}
    for seed in seeds:
        a, geometry = event_analysis(stories, height, width, seed)
        made = building_response.model_inputs(None, given)
        model = building_response.building_model(geometry, made)
        # the realisations' bound once per building
        count = 30 if seed == seeds[0] else 0
        found = building_response.building_response(a, model, made, count)
        for q in (found.displacement, found.acceleration):
            low, high = q.record_interval
            print(f"\nT1 {model.periods_s[0]:.3g} s, seed {seed}, {q.name}: record / theory "
                  f"{q.sigma_record / q.sigma_theory:.3f} ({low:.3f} to {high:.3f})", end="")
            assert low < q.sigma_record / q.sigma_theory < high, (seed, q.name)
            if count:
                low, high = q.realisations_interval
                assert low < q.sigma_realisations / q.sigma_theory < high, q.name


# (first period s, departure from the quasi-static response allowed, in its sigma):
# the kinks of forces linear between samples leave a departure about in
# proportion to T1 / dt
STIFF = [(0.01, 5e-3), (0.001, 5e-4)]


def test_stiff_building_tends_to_its_quasi_static_response():
    import windload.response as wr
    a, geometry = event_analysis(4, 14.0, 20.0, 5)
    forces = a.event.forces * NEWTONS_PER_KIP
    for period, within in STIFF:
        model = wr.building_model(4, 3.5, period, 0.05, floor_mass=1e5)
        flexibility = np.stack([wr.static_response(np.eye(4)[k], model)["displacement"]
                                for k in range(4)])
        quasi_static = forces @ flexibility        # K^-1 F(t), every floor
        # past the first 10 s, where the start from rest has died away
        found = wr.response(forces, model)["displacement"][100:]
        error = abs(found - quasi_static[100:]).max() / quasi_static.std()
        print(f"\nT1 {period} s: largest departure {error:.2g} sigma")
        assert error < within
        # the theory's resonant part vanishes with it
        section = building_response.building_response(a, model, {})
        assert section.resonant_theory < within * section.background_theory
        assert section.displacement.sigma_record == pytest.approx(
            math.sqrt(section.background_record), rel=within)


def test_report_section_and_the_model_it_names(generate, tmp_path):
    bim = example_building()
    bim["GeneralInformation"].update(fundamentalPeriod=0.5, dampingRatio=0.02)
    bim_path, event_path = generate(bim)
    result = report(bim_path, event_path, tmp_path / "out", "--no-figures", "--response",
                    "--floor-mass", "2e5", "--realisations", "0", "--units", "si")
    assert result.returncode == 0, result.stderr
    section = json.loads((tmp_path / "out" / "summary.json").read_text())["events"][0][
        "buildingResponse"]
    assert section["model"]["periods"][0] == pytest.approx(0.5, rel=1e-12)
    assert section["model"]["damping"] == 0.02
    assert section["model"]["floorMassKg"] == [2e5] * 3
    assert section["model"]["given"] == {
        "period": "the BIM file's GeneralInformation.fundamentalPeriod 0.5",
        "damping": "the BIM file's GeneralInformation.dampingRatio 0.02",
        "floor_mass": "--floor-mass 200000"}
    top = section["topDisplacement"]
    low, high = top["sigmaRatioInterval"]
    assert low < top["sigmaRecord"] / top["sigmaTheory"] < high
    assert "meanPeak" not in top
    assert "### Building response" in (tmp_path / "out" / "summary.md").read_text()
