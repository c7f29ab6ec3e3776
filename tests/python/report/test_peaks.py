"""The model's expected peak from realisations of one building, against an
independent Monte Carlo estimate and beside Davenport's formula."""
import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from report_support import building, example_building
from support import ROOT
from windload.report import analysis, inputs, peaks

# two-sided 1e-3: a correct estimate fails one comparison in a thousand
Z = 3.29


def gaussian_peaks(spectrum, steps, dt, count, rng):
    """Largest values of `count` Gaussian records with the one-sided
    `spectrum` at the record's frequencies 1/T ... Nyquist (numpy's FFT, not
    the simulator): each ordinate a complex normal whose mean square gives
    the spectrum as the periodogram's expectation."""
    scale = np.sqrt(spectrum * steps / (2 * dt))
    found = []
    for _ in range(0, count, 250):
        ordinates = (rng.standard_normal((250, scale.size))
                     + 1j * rng.standard_normal((250, scale.size))) * scale / math.sqrt(2)
        ordinates[:, -1] = rng.standard_normal(250) * scale[-1]   # the Nyquist ordinate is real
        full = np.concatenate([np.zeros((250, 1)), ordinates], axis=1)
        found.append(np.fft.irfft(full, n=steps, axis=1).max(axis=1))
    return np.concatenate(found)[:count]


@pytest.mark.parametrize("bim, seed", [(example_building(), 11), (building("m", 40, 20, 10), 12)],
                         ids=["3_stories", "10_stories"])
def test_mean_peak_agrees_with_an_independent_monte_carlo(generate, bim, seed):
    pytest.importorskip("windload._core")
    bim_path, event_path = generate(bim)
    run = inputs.load_event(bim_path, event_path)
    a = analysis.analyse(run.events[0], run.building)
    model = peaks.model_peaks(a, run.building, 200)
    rng = np.random.default_rng(seed)
    for load, estimate in ((a.base_shear, model.base_shear), (a.overturning, model.overturning)):
        reference = gaussian_peaks(load.target_spectrum, a.steps, a.event.dt, 4000, rng)
        bound = Z * math.sqrt(estimate.spread ** 2 / 200 + reference.var(ddof=1) / 4000)
        assert abs(estimate.mean - reference.mean()) <= bound, load.name
        # the formula overstates this model's mean peak by more than both errors
        assert load.peak_factor * load.sigma_target - estimate.mean > bound, load.name


def test_interval_is_students():
    # five peaks 1 ... 5: mean 3, spread sqrt(2.5), t(4, 0.975) = 2.7764451
    estimate = peaks.expected_peak(np.array([[float(k)]]) for k in range(1, 6))
    assert estimate.mean == pytest.approx([3.0]) and estimate.spread == pytest.approx(
        [math.sqrt(2.5)])
    low, high = estimate.interval
    assert high - 3.0 == pytest.approx(2.7764451 * math.sqrt(2.5 / 5), rel=1e-6)
    with pytest.raises(ValueError, match="2 realisations or more"):
        peaks.expected_peak([np.zeros(3)])


def test_without_the_bindings_the_formula_stands_alone(generate, tmp_path):
    # the sources alone, without the compiled module
    shutil.copytree(ROOT / "python" / "windload", tmp_path / "package" / "windload",
                    ignore=shutil.ignore_patterns("*.so", "__pycache__"))
    bim_path, event_path = generate(example_building())
    result = subprocess.run(
        [sys.executable, str(tmp_path / "package" / "windload" / "report" / "__main__.py"),
         "--filenameBIM", str(bim_path), "--filenameEVENT", str(event_path),
         "--output", str(tmp_path / "out"), "--no-figures"],
        capture_output=True, text=True, env={k: v for k, v in os.environ.items()
                                             if k != "PYTHONPATH"})
    assert result.returncode == 0, result.stderr
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert summary["events"][0]["modelPeak"] == {"unavailable": peaks.UNAVAILABLE}
    assert summary["events"][0]["baseShear"]["peakFactorExpected"] > 3
    assert "The model's expected peak is not given" in (tmp_path / "out" / "summary.md").read_text()
