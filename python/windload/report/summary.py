"""summary.json: the numbers behind the figures and the verdict.

Every dimensional number is in the report's units, listed once under
"units" by kind; each key's kind is plain from its name (elevation: length,
sigma: force or moment, ...). Ratios, factors and coherences have no unit.
"""
import json
import math

import numpy as np

from . import model
from .building_response import INTERVAL
from .model_text import model_constants


def number(value):
    """A JSON-safe float: NaN and infinities become null."""
    value = float(value)
    return value if math.isfinite(value) else None


def numbers(values):
    return [number(v) for v in values]


def floor_records(a, peaks, scale):
    """Per floor; expectedPeak and gustFactor are Davenport's formula's,
    expectedPeakModel the model's from realisations (null when not known)."""
    f, s = scale.force, scale
    realised = (np.full(a.sigma.size, np.nan) if isinstance(peaks, str)
                else np.asarray(peaks.floors.mean))
    return [{
        "floor": k + 1,
        "elevation": number(s.length(a.site.elevation_m[k])),
        "meanWindSpeed": number(s.speed(a.site.mean_speed[k])),
        "turbulenceIntensity": number(model.turbulence_intensity(a.site)[k]),
        "mean": number(f(a.mean[k])),
        "sigma": number(f(a.sigma[k])),
        "sigmaTarget": number(f(a.sigma_target[k])),
        "sigmaRatio": number(a.sigma[k] / a.sigma_target[k]),
        "sigmaModelAllFrequencies": number(f(a.sigma_model[k])),
        "minimum": number(f(a.minimum[k])),
        "maximum": number(f(a.maximum[k])),
        "peakFactorExpected": number(a.peak_factor[k]),
        "expectedPeak": number(f(a.peak_target[k])),
        "expectedPeakModel": number(f(realised[k])),
        "meanDrag": number(f(a.mean_drag[k])),
        "gustFactor": number(a.gust_factor[k]),
        "pressureRange": numbers(s.pressure(a.event.pressure[k])),
        "spectrumRatio": number(a.level_ratio[k]),
    } for k in range(a.sigma.size)]


def model_peak_record(load, peak, scale):
    """The model's expected peak of `load` from realisations."""
    v = lambda x: number(scale.load(load.kind, x))  # noqa: E731
    low, high = peak.interval
    return {"realisations": peak.realisations, "expectedPeak": v(peak.mean),
            "expectedPeakInterval": [v(low), v(high)],
            "peakFactor": number(peak.mean / load.sigma_target),
            "peakFactorInterval": [number(low / load.sigma_target),
                                   number(high / load.sigma_target)],
            "gustFactor": number(1.0 + peak.mean / load.mean_drag)}


def model_peaks_record(a, peaks, scale):
    """The model's expected peaks of the global loads, or why there are none."""
    if isinstance(peaks, str):
        return {"unavailable": peaks}
    return {"baseShear": model_peak_record(a.base_shear, peaks.base_shear, scale),
            "overturningMoment": model_peak_record(a.overturning, peaks.overturning, scale)}


def quantity_record(q, scale):
    """One response of the top floor: sigmas with the 99.9 % intervals of
    their ratio to theory, peak factors and peaks (the fluctuating part)."""
    v = lambda x: number(scale.length(x))  # noqa: E731
    out = {"sigmaTheory": v(q.sigma_theory), "sigmaRecord": v(q.sigma_record),
           "sigmaRatioInterval": numbers(q.record_interval),
           "peakFactorDavenport": number(q.davenport),
           "peakFactorVanmarcke": number(q.vanmarcke),
           "peakFactorSplit": number(q.split),
           "expectedPeakDavenport": v(q.davenport * q.sigma_theory),
           "expectedPeakVanmarcke": v(q.vanmarcke * q.sigma_theory),
           "expectedPeakSplit": v(q.split * q.sigma_theory),
           "recordPeak": v(q.record_peak),
           "expectedPeak": v(q.expected_peak)}
    if q.mean_peak is not None:
        low, high = q.mean_peak.interval
        out.update(sigmaRealisations=v(q.sigma_realisations),
                   sigmaRealisationsRatioInterval=numbers(q.realisations_interval),
                   meanPeak=v(q.mean_peak.mean), meanPeakInterval=[v(low), v(high)])
    return out


def response_record(found, scale):
    """The building's response (--response): the model, the top floor's
    displacement and acceleration, the split of the displacement's variance."""
    b = found.building
    square = lambda x: number(scale.length(scale.length(x)))  # noqa: E731
    return {
        "model": {"periods": numbers(b.periods_s), "damping": b.damping,
                  "floorMassKg": numbers(b.floor_masses_kg),
                  "given": {name: where for name, (where, _) in found.inputs.items()}},
        "realisations": found.realisations,
        "intervalLevel": INTERVAL,
        "topDisplacement": quantity_record(found.displacement, scale),
        "topAcceleration": quantity_record(found.acceleration, scale),
        "staticDisplacement": numbers(scale.length(found.static_displacement)),
        "expectedPeakTotalTopDisplacement": number(scale.length(
            found.static_displacement[-1] + found.displacement.expected_peak)),
        "varianceSplit": {
            "definition": "background: variance of the quasi-static response K^-1 F(t); "
                          "resonant: the total less the background",
            "backgroundTheory": square(found.background_theory),
            "resonantTheory": square(found.resonant_theory),
            "backgroundRecord": square(found.background_record),
            "resonantRecord": square(found.resonant_record)},
    }


def global_record(load, scale):
    """The *Expected keys and gustFactor are Davenport's formula's."""
    v = lambda x: number(scale.load(load.kind, x))  # noqa: E731
    return {
        "mean": v(load.mean), "sigma": v(load.sigma), "sigmaTarget": v(load.sigma_target),
        "sigmaRatio": number(load.sigma / load.sigma_target),
        "maximum": v(load.maximum), "minimum": v(load.minimum),
        "peakFactorMaximum": number(load.peak_factors[0]),
        "peakFactorMinimum": number(load.peak_factors[1]),
        "peakFactorExpected": number(load.peak_factor),
        "expectedPeak": v(load.peak_factor * load.sigma_target),
        "meanDrag": v(load.mean_drag), "gustFactor": number(load.gust_factor),
    }


def band_records(a, scale):
    p = scale.force_spectrum
    return [{
        "low": number(a.freq[lo]), "high": number(a.freq[hi - 1]), "ordinates": hi - lo,
        "target": numbers(p(a.band_target[:, b])),
        "realised": numbers(p(a.band_realised[:, b])),
        "ratio": numbers(a.band_ratio[:, b]),
    } for b, (lo, hi) in enumerate(a.bands)]


def reduced_records(a):
    return [{"floor": k + 1, "reducedFrequency": numbers(a.reduced_frequency[k]),
             "target": numbers(a.reduced_target[k]), "realised": numbers(a.reduced_realised[k])}
            for k in range(a.sigma.size)]


def pair_records(a):
    return [{
        "floors": [p.lower + 1, p.upper + 1],
        "bands": [{"low": number(a.freq[lo]), "high": number(a.freq[hi - 1]),
                   "reducedSeparation": number(p.reduced[b]),
                   "effectiveOrdinates": number(p.ordinates[b]),
                   "target": number(p.target[b]), "realised": number(p.realised[b])}
                  for b, (lo, hi) in enumerate(p.bands)],
    } for p in a.pairs]


def event_record(a, figures, peaks, found, scale):
    record = {
        "position": a.event.position,
        "windSpeedMph": a.event.wind_speed_mph,
        "windSpeed": number(scale.speed(a.event.wind_speed_mph * model.MS_PER_MPH)),
        "dragCoefficient": a.event.drag,
        "exposureCategory": a.event.exposure,
        "seed": a.event.made_with,
        "floors": a.sigma.size,
        "steps": a.steps,
        "timeStep": a.event.dt,
        "duration": number(a.duration),
        "frequencyStep": number(1.0 / a.duration),
        "nyquistFrequency": number(0.5 / a.event.dt),
        "meanSpeedAt10m": number(scale.speed(model.reference_speed(a.event.wind_speed_mph,
                                                                   a.event.exposure))),
        "frictionVelocity": number(scale.speed(a.site.friction_velocity)),
        "baseShear": global_record(a.base_shear, scale),
        "overturningMoment": global_record(a.overturning, scale),
        "modelPeak": model_peaks_record(a, peaks, scale),
        "floorStatistics": floor_records(a, peaks, scale),
        "spectrumBands": band_records(a, scale),
        "reducedSpectra": reduced_records(a),
        "coherence": pair_records(a),
        "figures": figures,
    }
    if found is not None:
        record["buildingResponse"] = response_record(found, scale)
    return record


def check_record(verdict, findings, false_alarm):
    return {
        "falseAlarmProbability": false_alarm,
        "statisticalTests": verdict.statistical,
        "tailProbability": verdict.tail,
        "passed": not verdict.failures,
        "findings": [{"event": f.event, "failures": f.lines, "likelyCauses": f.causes}
                     for f in findings],
        "failures": [{"event": t.event, "kind": t.kind, "subject": t.subject,
                      "floors": [k + 1 for k in t.floors], "statistic": t.what,
                      "value": number(t.value), "low": number(t.low), "high": number(t.high)}
                     for t in verdict.failures],
    }


def write_json(path, run, analyses, figures, model_peaks, responses, verdict, findings, scale,
               get_rv):
    """Write summary.json for `analyses` of `run` (see the module docstring);
    `model_peaks` holds each event's peaks.ModelPeaks, or why there is none,
    `responses` each event's building_response.BuildingResponse, or None."""
    from .bounds import FALSE_ALARM
    b = run.building
    units = scale.units.table()
    if any(r is not None for r in responses):
        units["acceleration"] = f"{scale.units.length}/s²"
    doc = {
        "units": units,
        "unitSystem": scale.units.name,
        "building": {"lengthUnit": b.unit_name, "lengthsTakenIn": b.length_unit,
                     "height": number(scale.length(b.height_in * model.METRES_PER_INCH)),
                     "width": number(scale.length(b.width_in * model.METRES_PER_INCH)),
                     "stories": b.stories},
        "getRV": get_rv,
        "model": model_constants(),
        "skippedEvents": [{"position": p, "reason": r} for p, r in run.skipped],
        "events": [event_record(a, f, p, r, scale)
                   for a, f, p, r in zip(analyses, figures, model_peaks, responses)],
        "check": check_record(verdict, findings, FALSE_ALARM),
    }
    # One line per top-level member and per event: json's C encoder writes
    # only unindented text, and indenting a tall building's numbers in Python
    # takes longer than the whole analysis.
    lines = []
    for key, value in doc.items():
        if key == "events":
            inner = ",\n  ".join(dumps(e) for e in value)
            lines.append(f'{dumps(key)}: [\n  {inner}\n ]')
        else:
            lines.append(f"{dumps(key)}: {dumps(value)}")
    # A lone surrogate from the EVENT file becomes its own JSON escape.
    with open(path, "w", encoding="utf-8", errors="backslashreplace") as stream:
        stream.write("{\n " + ",\n ".join(lines) + "\n}\n")


def dumps(value):
    return json.dumps(value, ensure_ascii=False)
