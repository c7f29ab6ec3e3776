"""A building's linear response to its floor forces, for the demands of the
EDP file: peak absolute floor acceleration, peak relative displacement and
peak drift per floor.

The model is a linear shear building: one lateral degree of freedom per
floor (floor 0 the lowest), floor masses, story stiffnesses (story k below
floor k) and classical damping with one ratio for every mode. The
stiffness of story k is proportional to the mass it carries over its height
(a load proportional to the floor masses then drifts every story by the
same ratio), scaled so that the first mode has the period asked. The
response superposes all modes, each stepped by the recurrence that is exact
for forces linear between samples, from rest; the wind does not move the
ground, so the absolute floor acceleration is the relative one.

Arrays of time series are (steps, floors): rows are time steps, one column
per floor, lowest floor first, as the forces of :func:`windload.simulate`
(whose forces are in kips: multiply them by
``windload.files.units.NEWTONS_PER_KIP`` for newtons).

Defaults of :func:`building_model` and their sources (the formulas as
published; check them against the edition your project uses):

- period: ASCE 7-16 section 26.11.3 (ASCE 7-10 section 26.9.3), the
  approximate lower-bound natural frequency of a structural steel
  moment-resisting-frame building, n_a = 22.2 / H^0.8 Hz with H the mean
  roof height in feet, so T = H^0.8 / 22.2 s. The standard states it for H
  up to 300 ft; taller buildings get the same formula, extrapolated.
- damping: 1 % of critical, the value the commentary of the same chapter
  (C26.11) suggests for steel buildings in the gust-effect factor (2 % for
  concrete), matching the steel frame of the period formula.
- floor mass: the plan area times 100 psf of floor weight (4788 Pa, 488.2
  kg/m^2 with standard gravity), a round figure for an office floor that
  ASCE 7's dead loads of components (Table C3.1-1) make up: a 5 in
  normal-weight slab (62.5 psf), steel framing, ceiling and services, and
  the 15 psf partition allowance of section 4.3.2. The plan is a square of
  the width given (the width is the face the wind loads; the depth is not
  known).
"""

from __future__ import annotations

import importlib
import math
from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Sequence, Union

import numpy

from windload.files.units import METRES_PER_INCH as _METRES_PER_INCH

__all__ = [
    "BuildingModel", "building_model", "approximate_period", "response", "peaks",
    "static_response", "geometry_model", "refused_input", "INPUTS", "DEFAULT_DAMPING",
    "FLOOR_MASS_PER_AREA", "FEET_PER_METRE",
]

FEET_PER_METRE = 1.0 / 0.3048
DEFAULT_DAMPING = 0.01
# 100 psf (1 lbf/ft^2 = 47.880259 Pa) divided by standard gravity, kg/m^2.
FLOOR_MASS_PER_AREA = 100.0 * 47.88025898033584 / 9.80665

Heights = Union[float, Sequence[float], numpy.ndarray]


def _compiled() -> Any:
    """The compiled model, loaded on first use: the module imports (and
    documents itself) where the bindings are not built."""
    return importlib.import_module("._response", __package__)


def approximate_period(height_m: float) -> float:
    """First-mode period (s) of a building of ``height_m`` metres:
    T = H^0.8 / 22.2 with H in feet (see the module's docstring)."""
    return (height_m * FEET_PER_METRE) ** 0.8 / 22.2


@dataclass(frozen=True)
class BuildingModel:
    """A linear shear building with its modes.

    Attributes:
        story_heights_m: (floors,) story heights, story k below floor k.
        floor_masses_kg: (floors,) floor masses.
        story_stiffness_N_per_m: (floors,) story stiffnesses.
        damping: ratio of critical damping of every mode.
        periods_s: (floors,) the modes' periods, the first (longest) first.
        mode_shapes: (floors, modes) mass-normalised shapes (phi' M phi = 1
            kg), column j mode j, its top-floor entry positive.
    """

    story_heights_m: numpy.ndarray
    floor_masses_kg: numpy.ndarray
    story_stiffness_N_per_m: numpy.ndarray
    damping: float
    periods_s: numpy.ndarray
    mode_shapes: numpy.ndarray
    _building: Any = field(repr=False, compare=False)

    @property
    def stories(self) -> int:
        return len(self.story_heights_m)


def building_model(
    stories: int,
    story_height_m: Optional[Heights],
    period: Optional[float] = None,
    damping: Optional[float] = None,
    floor_mass: Optional[Union[float, Sequence[float], numpy.ndarray]] = None,
    width_m: Optional[float] = None,
    height_m: Optional[float] = None,
) -> BuildingModel:
    """The shear building of ``stories`` floors.

    Args:
        stories: number of floors (at least 1).
        story_height_m: every story's height, or one per story (lowest
            first); None to divide ``height_m`` equally, as ``Ventrix``
            does.
        period: first-mode period in s; default :func:`approximate_period`
            of the total height.
        damping: ratio of critical damping, in (0, 1); default
            :data:`DEFAULT_DAMPING` (1 %).
        floor_mass: kg, one for every floor or one per floor; default
            ``width_m ** 2 * FLOOR_MASS_PER_AREA`` (a square plan).
        width_m: the building's width, needed only for the default mass.
        height_m: total height, needed only without ``story_height_m``;
            given with it, it must be the heights' sum.

    Raises:
        ValueError: a value the model refuses (named in the message: a
            period or mass not finite or not above 0, damping outside
            (0, 1), heights that do not fit ``stories``), or a default that
            cannot be made (no width for the mass, no height at all).
    """
    if isinstance(stories, bool) or int(stories) != stories or stories < 1:
        raise ValueError(f"stories must be a whole number above 0, not {stories!r}")
    stories = int(stories)
    if story_height_m is None:
        if height_m is None:
            raise ValueError("give story_height_m or height_m")
        heights = numpy.full(stories, float(height_m) / stories)
    else:
        heights = numpy.array(story_height_m, dtype=float).reshape(-1)
        if heights.size == 1:
            heights = numpy.full(stories, float(heights[0]))
        if heights.size != stories:
            raise ValueError(f"{heights.size} story heights for {stories} stories")
        if height_m is not None and not math.isclose(float(heights.sum()), float(height_m),
                                                     rel_tol=1e-9):
            raise ValueError(f"story heights sum to {heights.sum()} m, not height_m {height_m}")
    if period is None:
        period = approximate_period(float(heights.sum()))
    if damping is None:
        damping = DEFAULT_DAMPING
    if floor_mass is None:
        if width_m is None:
            raise ValueError("give floor_mass or width_m (for the default mass)")
        floor_mass = float(width_m) ** 2 * FLOOR_MASS_PER_AREA
    masses = numpy.array(floor_mass, dtype=float).reshape(-1)
    compiled = _compiled()
    stiffness = compiled.shear_building(heights, float(period), float(damping), masses)
    if masses.size == 1:
        masses = numpy.full(stories, masses[0])
    building = compiled.Building(masses, stiffness, heights, float(damping))
    return BuildingModel(heights, masses, stiffness, float(damping),
                         2.0 * math.pi / building.omega, building.shapes, building)


# Each input of a building file's model, and how the model's refusal of it
# begins.
INPUTS = (("period", "period"), ("damping", "damping"), ("floor_mass", "mass"))


def geometry_model(geometry: Any, inputs: Dict[str, float]) -> BuildingModel:
    """The model of a building file's building (a
    windload.files.building.BuildingGeometry: its stories, story height and
    width), with ``inputs`` by name (period, damping, floor_mass; the others
    by default). ValueError as :func:`building_model`; :func:`refused_input`
    names the input it is about."""
    return building_model(geometry.stories, geometry.story_height_in * _METRES_PER_INCH,
                          width_m=geometry.width_in * _METRES_PER_INCH, **inputs)


def refused_input(message: str) -> Optional[str]:
    """The input (period, damping or floor_mass) a refusal of
    :func:`building_model` is about, or None."""
    return next((name for name, start in INPUTS if message.startswith(start)), None)


def _mean(mean_forces_N: Optional[numpy.ndarray]) -> Optional[numpy.ndarray]:
    return None if mean_forces_N is None else numpy.asarray(mean_forces_N, dtype=float)


def response(
    forces_N: numpy.ndarray,
    model: BuildingModel,
    dt: float = 0.1,
    mean_forces_N: Optional[numpy.ndarray] = None,
) -> Dict[str, numpy.ndarray]:
    """The building's response to floor forces, step by step.

    Args:
        forces_N: (steps, floors) floor forces in N, one row every ``dt``
            seconds, linear between rows; any layout (the simulator's
            column-major arrays are read in place).
        model: the building (:func:`building_model`).
        dt: the step, s.
        mean_forces_N: (floors,) constant forces (the mean drag) whose
            static response K^-1 F is added to every displacement and
            drift; None for the fluctuating response alone.

    Returns:
        "displacement" (m), "drift" (m, floor k minus floor k - 1, the
        ground below floor 0), "drift_ratio" (drift over story height) and
        "acceleration" (absolute floor acceleration, m/s^2), (steps,
        floors) each; "static_displacement" and "static_drift", (floors,),
        the static part (zeros without mean forces).

    Raises:
        ValueError: forces or mean forces not finite or of another floor
            count, ``dt`` not finite or not above 0.
    """
    building = model._building
    mean = _mean(mean_forces_N)
    out = building.history(forces_N, float(dt), mean)
    out["drift_ratio"] = out["drift"] / model.story_heights_m
    static = static_response(mean if mean is not None else numpy.zeros(model.stories), model)
    out["static_displacement"] = static["displacement"]
    out["static_drift"] = static["drift"]
    return out


def peaks(
    forces_N: numpy.ndarray,
    model: BuildingModel,
    dt: float = 0.1,
    mean_forces_N: Optional[numpy.ndarray] = None,
) -> Dict[str, numpy.ndarray]:
    """Per floor the largest magnitude over all steps of "displacement",
    "drift", "drift_ratio" and "acceleration" (floors,), bit for bit the
    maxima of :func:`response`'s arrays, streamed through the steps without
    holding them. Arguments and errors as :func:`response`."""
    out = model._building.peaks(forces_N, float(dt), _mean(mean_forces_N))
    out["drift_ratio"] = out["drift"] / model.story_heights_m
    return out


def static_response(forces_N: numpy.ndarray, model: BuildingModel) -> Dict[str, numpy.ndarray]:
    """"displacement" and "drift" (floors,) of constant floor forces (N):
    u = K^-1 F, from the story shears."""
    return model._building.static(numpy.asarray(forces_N, dtype=float))
