"""--response: the building's response to the event's forces against
random-vibration theory.

The building is windload.response's linear shear building, set by
--period, --damping and --floor-mass, else by the BIM file's
GeneralInformation members "fundamentalPeriod", "dampingRatio" and
"floorMass" (as wind_batch --response reads them), else by
windload.response.building_model's defaults.

For the top floor's displacement and acceleration it gives:

- sigma from theory (vibration: the model's cross-spectral matrix of the
  floor forces through the sampled transfer functions, over the record's
  frequencies 1/T ... Nyquist), beside the record's sigma and, with
  realisations, the sigma over R of them, each with its 99.9 % interval:
  the record is a sum of harmonics of 1/T, so its steady-state response's
  mean square is sum_m lambda_m E_m exactly, lambda_m each ordinate's
  share of the variance and E_m independent Exp(1) (sampling.sigma_interval;
  over R records each ordinate holds R of them);
- the expected largest value by Davenport's and Vanmarcke's peak factors
  of the response's spectrum, and by the split sqrt(gB^2 sB^2 + gR^2 sR^2)
  (split_peak_factor), beside the record's largest value and the mean of
  the realisations';
- the background / resonant split of the displacement variance:
  background the quasi-static response K^-1 F(t) (the stiffness alone),
  resonant the rest;
- the static displacement of the mean drag, K^-1 F.

The record's response is its steady state: the record is periodic in T, so
it is passed through the building until the transient of the start has
died away (below SETTLED of its size, or MAX_PASSES passes) and the last
pass is taken.
"""
import math
from dataclasses import dataclass
from typing import Dict, Optional

import numpy as np

from windload.files.eventfile import InputError
from windload.files.members import GENERAL, MODEL
from windload.files.units import NEWTONS_PER_KIP

from . import model, peaks, sampling, vibration

INTERVAL = 0.999
TAIL = (1.0 - INTERVAL) / 2.0
SETTLED = 1e-6
MAX_PASSES = 10
# The command line's option of each model input.
OPTIONS = {"period": "--period", "damping": "--damping", "floor_mass": "--floor-mass"}


def building_module():
    """windload.response, or InputError without the compiled module."""
    try:
        from windload import response
    except ImportError:
        raise InputError("--response needs the compiled windload module, which this Python "
                         "cannot import") from None
    return response


def model_inputs(information, given: Dict[str, Optional[float]]) -> Dict[str, tuple]:
    """{input: (where, value)} of the model's inputs: the command line's
    (`given`, None where not given), else the BIM file's GeneralInformation
    (`information`, a dict or None). InputError for a member that is no number."""
    found = {}
    for column, member in MODEL:
        if given.get(column) is not None:
            found[column] = (f"{OPTIONS[column]} {given[column]:g}", given[column])
        elif isinstance(information, dict) and member in information:
            value = information[member]
            where = f"the BIM file's {GENERAL}.{member}"
            if not isinstance(value, (int, float)) or isinstance(value, bool):
                raise InputError(f"{where} is {value!r}, not a number")
            found[column] = (f"{where} {value:g}", float(value))
    return found


def building_model(building, inputs: Dict[str, tuple]):
    """The windload.response.BuildingModel of `building` (a
    BuildingGeometry) with `inputs` (model_inputs); InputError naming the
    input the model refuses."""
    response = building_module()
    values = {column: value for column, (_, value) in inputs.items()}
    try:
        return response.geometry_model(building, values)
    except ValueError as err:
        text = str(err)
        column = response.refused_input(text)
        where = inputs[column][0] if column in inputs else None
        raise InputError(f"{where}: {text}" if where else text) from None


@dataclass
class Quantity:
    """One response of the top floor, SI (m or m/s^2)."""
    name: str               # "top displacement", "top acceleration"
    kind: str               # "length" or "acceleration"
    spectrum: np.ndarray    # one-sided, at the record's frequencies
    sigma_theory: float
    sigma_record: float
    record_interval: tuple  # of sigma record / sigma theory
    record_peak: float      # the record's largest value (fluctuating part)
    davenport: float        # peak factors: Davenport's and Vanmarcke's of the spectrum,
    vanmarcke: float
    split: float            # and the background/resonant split's (see split_peak_factor)
    sigma_realisations: Optional[float] = None
    realisations_interval: Optional[tuple] = None
    mean_peak: Optional[peaks.PeakEstimate] = None

    @property
    def expected_peak(self):
        """The realisations' mean peak, without them the split's."""
        return self.split * self.sigma_theory if self.mean_peak is None else self.mean_peak.mean


@dataclass
class BuildingResponse:
    """The response section of one event."""
    building: object        # windload.response.BuildingModel
    inputs: Dict[str, tuple]
    displacement: Quantity
    acceleration: Quantity
    background_theory: float  # variance of the quasi-static top displacement, m^2
    background_record: float
    static_displacement: np.ndarray  # of the mean drag, per floor, m
    realisations: int

    @property
    def resonant_theory(self):
        return self.displacement.sigma_theory ** 2 - self.background_theory

    @property
    def resonant_record(self):
        return self.displacement.sigma_record ** 2 - self.background_record


def passes(building, duration):
    """Passes of a periodic record until the start's transient is below SETTLED."""
    decay = building.damping * 2.0 * math.pi / building.periods_s[0] * duration
    return min(MAX_PASSES, 1 + math.ceil(math.log(1.0 / SETTLED) / decay))


def steady_state(forces_kips, building, dt):
    """Top displacement and acceleration (steps x 2, m and m/s^2) of the
    steady-state response to a record periodic in its length."""
    response = building_module()
    steps = forces_kips.shape[0]
    count = passes(building, steps * dt)
    out = response.response(np.tile(forces_kips * NEWTONS_PER_KIP, (count, 1)), building, dt)
    return np.column_stack([out["displacement"][-steps:, -1],
                            out["acceleration"][-steps:, -1]])


def flexibility_row(building):
    """K^-1's top row: the top floor's static displacement per floor force, m/N."""
    response = building_module()
    return response.static_response(np.eye(building.stories)[-1], building)["displacement"]


def spectra(a, building):
    """The top displacement's, acceleration's and quasi-static displacement's
    spectra (m^2/Hz, (m/s^2)^2/Hz, m^2/Hz) at the record's frequencies."""
    displacement, acceleration = vibration.top_gains(building, a.freq, a.event.dt)
    static = np.broadcast_to(flexibility_row(building), displacement.shape)
    rows = np.stack([displacement, acceleration, static], axis=1)
    return vibration.response_spectra(a.site, a.freq, rows)


def realised(a, building, count, progress=None):
    """(variances (count x 2), PeakEstimate) of the top displacement and
    acceleration over realisations with seeds 1 ... count of the event's wind."""
    import windload
    b = a.event
    made = windload.realisations(building.stories, float(building.story_heights_m.sum()),
                                 a.site.width_m, "m", wind_speed=b.wind_speed_mph,
                                 drag_coefficient=b.drag, exposure=b.exposure,
                                 seeds=range(1, count + 1))
    variances = []

    def records():
        for done, result in enumerate(made, start=1):
            record = steady_state(result.forces, building, b.dt)
            variances.append(record.var(axis=0))
            yield record
            if progress:
                progress(done, count)
    estimate = peaks.expected_peak(records())
    return np.array(variances), estimate


def split_peak_factor(background_spectrum, background, total, building, a):
    """The peak factor sqrt(gB^2 sB^2 + gR^2 sR^2) / sigma of the split: gB
    Davenport's of the background's spectrum, gR the first mode's resonant
    one (vibration.resonant_peak_factor), sB^2 and sR^2 = total - sB^2 the
    background and resonant variances."""
    resonant = vibration.resonant_peak_factor(building.periods_s[0], building.damping,
                                              a.duration)
    if background == 0:
        return resonant
    gb = vibration.davenport_peak_factor(background_spectrum, a.freq, a.duration)
    return math.sqrt((gb * gb * background + resonant ** 2 * (total - background)) / total)


def building_response(a, building, inputs, count=0, progress=None) -> BuildingResponse:
    """The response section of the Analysis `a` for the BuildingModel
    `building` made from `inputs`, over `count` realisations (0: the record alone)."""
    steps, dt = a.steps, a.event.dt
    spectrum = spectra(a, building)
    terms = spectrum * model.variance_weights(a.freq.size)
    variance = model.record_variance(spectrum, steps, dt)
    record = steady_state(a.event.forces, building, dt)
    quasi_static = a.event.forces * NEWTONS_PER_KIP @ flexibility_row(building)
    if count:
        variances, estimate = realised(a, building, count, progress)
    quantities = []
    for c, (name, kind) in enumerate((("top displacement", "length"),
                                      ("top acceleration", "acceleration"))):
        # the quasi-static response has no acceleration
        background = variance[2] if kind == "length" else 0.0
        q = Quantity(name, kind, spectrum[c], math.sqrt(variance[c]), float(record[:, c].std()),
                     sampling.sigma_interval(terms[c], TAIL), float(record[:, c].max()),
                     vibration.davenport_peak_factor(spectrum[c], a.freq, a.duration),
                     vibration.vanmarcke_peak_factor(spectrum[c], a.freq, a.duration),
                     split_peak_factor(spectrum[2], background, variance[c], building, a))
        if count:
            q.sigma_realisations = float(math.sqrt(variances[:, c].mean()))
            q.realisations_interval = sampling.sigma_interval(np.tile(terms[c], count), TAIL)
            q.mean_peak = peaks.PeakEstimate(count, estimate.mean[c], estimate.spread[c])
        quantities.append(q)
    static = building_module().static_response(a.mean_drag * NEWTONS_PER_KIP, building)
    return BuildingResponse(building, inputs, *quantities, float(variance[2]),
                            float(quasi_static.var()), static["displacement"], count)
