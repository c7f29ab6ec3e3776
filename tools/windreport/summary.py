"""summary.json and summary.md: the numbers behind the figures and the verdict."""
import json
import math

from . import model
from .analysis import shown_pairs
from .check import band_label


def number(value):
    """A JSON-safe float: NaN and infinities become null."""
    value = float(value)
    return value if math.isfinite(value) else None


def floor_records(a):
    return [{
        "floor": k + 1,
        "elevation": number(a.elevation[k]),
        "elevation_m": number(a.site.elevation_m[k]),
        "meanWindSpeed": number(a.site.mean_speed[k]),
        "forcePerVelocity": number(a.site.gain[k]),
        "mean": number(a.mean[k]),
        "sigma": number(a.sigma[k]),
        "sigmaTarget": number(a.sigma_target[k]),
        "sigmaRatio": number(a.sigma[k] / a.sigma_target[k]),
        "sigmaModelAllFrequencies": number(a.sigma_model[k]),
        "minimum": number(a.minimum[k]),
        "maximum": number(a.maximum[k]),
        "expectedPeak": number(a.peak_target[k]),
        "pressureRange": [number(p) for p in a.event.pressure[k]],
        "spectrumRatio": number(a.level_ratio[k]),
    } for k in range(a.site.gain.size)]


def band_records(a):
    return [{
        "low": number(a.freq[lo]), "high": number(a.freq[hi - 1]), "ordinates": hi - lo,
        "target": [number(v) for v in a.band_target[:, b]],
        "realised": [number(v) for v in a.band_realised[:, b]],
        "ratio": [number(v) for v in a.band_ratio[:, b]],
    } for b, (lo, hi) in enumerate(a.bands)]


def pair_records(a):
    return [{
        "floors": [p.lower + 1, p.upper + 1],
        "bands": [{"low": number(a.freq[lo]), "high": number(a.freq[hi - 1]),
                   "effectiveOrdinates": number(p.ordinates[b]),
                   "target": number(p.target[b]), "realised": number(p.realised[b])}
                  for b, (lo, hi) in enumerate(p.bands)],
    } for p in a.pairs]


def event_record(a, figures):
    return {
        "position": a.event.position,
        "windSpeedMph": a.event.wind_speed_mph,
        "dragCoefficient": a.event.drag,
        "exposureCategory": "C",
        "floors": a.site.gain.size,
        "steps": a.steps,
        "timeStep": a.event.dt,
        "duration": number(a.duration),
        "frequencyStep": number(1.0 / a.duration),
        "nyquistFrequency": number(0.5 / a.event.dt),
        "frictionVelocity": number(a.site.friction_velocity),
        "floorStatistics": floor_records(a),
        "spectrumBands": band_records(a),
        "coherence": pair_records(a),
        "figures": figures,
    }


def check_record(verdict, false_alarm):
    return {
        "falseAlarmProbability": false_alarm,
        "statisticalTests": verdict.statistical,
        "tailProbability": verdict.tail,
        "passed": not verdict.failures,
        "failures": [{"event": t.event, "subject": t.subject, "statistic": t.what,
                      "value": number(t.value), "low": number(t.low), "high": number(t.high)}
                     for t in verdict.failures],
    }


def write_json(path, run, analyses, figures, verdict, false_alarm, get_rv):
    b = run.building
    doc = {
        "building": {"lengthUnit": b.unit_name, "lengthsTakenIn": b.length_unit,
                     "height": b.height_in / b.inches_per_unit,
                     "width": b.width_in / b.inches_per_unit, "stories": b.stories},
        "getRV": get_rv,
        "skippedEvents": [{"position": p, "reason": r} for p, r in run.skipped],
        "events": [event_record(a, f) for a, f in zip(analyses, figures)],
        "check": check_record(verdict, false_alarm),
    }
    with open(path, "w") as stream:
        json.dump(doc, stream, indent=1)
        stream.write("\n")


def g(value, digits=4):
    return f"{value:.{digits}g}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---:" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return lines


def facts_lines(a, building):
    rows = [
        ("wind speed", f"{g(a.event.wind_speed_mph)} mph ({g(a.event.wind_speed_mph * model.MS_PER_MPH)} m/s)"),
        ("drag coefficient", g(a.event.drag)),
        ("exposure category", "C"),
        ("floors", str(a.site.gain.size)),
        ("story height", f"{g(building.story_height_in / building.inches_per_unit)} {building.length_unit}"),
        ("width", f"{g(building.width_in / building.inches_per_unit)} {building.length_unit}"),
        ("duration", f"{g(a.duration)} s ({a.steps} steps)"),
        ("time step", f"{g(a.event.dt)} s"),
        ("frequency step", f"{g(1.0 / a.duration)} Hz"),
        ("Nyquist frequency", f"{g(0.5 / a.event.dt)} Hz"),
        ("friction velocity u*", f"{g(a.site.friction_velocity)} m/s"),
    ]
    return ["| fact | value |", "|---|---|"] + [f"| {k} | {v} |" for k, v in rows]


def floor_lines(a):
    header = ["floor", f"elevation [{a.length_unit}]", "U [m/s]", "mean [kips]",
              "σ [kips]", "σ target", "σ ratio", "min [kips]", "max [kips]",
              "expected peak", "pressure range [ksi]", "spectrum ratio"]
    rows = [[str(k + 1), g(a.elevation[k]), g(a.site.mean_speed[k]), g(a.mean[k], 2),
             g(a.sigma[k]), g(a.sigma_target[k]), g(a.sigma[k] / a.sigma_target[k], 3),
             g(a.minimum[k]), g(a.maximum[k]), "±" + g(a.peak_target[k]),
             f"{g(a.event.pressure[k, 0], 3)} to {g(a.event.pressure[k, 1], 3)}",
             g(a.level_ratio[k], 3)]
            for k in range(a.site.gain.size)]
    return table(header, rows)


def coherence_lines(a):
    wanted = shown_pairs(a.site.gain.size)
    pairs = [p for p in a.pairs if (p.lower, p.upper) in wanted]
    if not pairs:
        return []
    header = ["band"] + [f"floors {p.lower + 1}-{p.upper + 1} realised / target" for p in pairs]
    rows = [[band_label(a.freq, band)] + [f"{p.realised[b]:.3f} / {p.target[b]:.3f}" for p in pairs]
            for b, band in enumerate(pairs[0].bands)]
    return table(header, rows)


def bound_text(verdict, false_alarm):
    return [
        f"`--check` fails a run when any of its {verdict.statistical} statistical tests falls "
        f"outside its two-sided interval with {g(verdict.tail, 3)} in each tail, so that a "
        f"correct run fails with probability at most about {g(false_alarm)} (Bonferroni over "
        "tests that are partly correlated, hence conservative). The "
        "intervals come from the sampling law of one record under the model: every "
        "periodogram ordinate is its target times an Exp(1) variate, so a band average of "
        "B ordinates of periodogram/target is χ²(2B)/(2B) (exact); the force variance is "
        "the sum of its ordinates' shares times Exp(1) variates (Lugannani-Rice saddlepoint "
        "tails, within 10 % of simulated ones); a band co-coherence over B effective "
        "ordinates has Fisher's atanh spread, bias-corrected, with the exact tails of the "
        "uncorrelated case (Student's t, 2B-1 degrees of freedom; within 20 % of simulated "
        "tails). Not statistical: |mean| must stay below 1e-9 σ (the model "
        "has no power at zero frequency) and the pressure ranges must be those the forces "
        "and loaded areas imply.",
    ]


def write_markdown(path, run, analyses, figures, verdict, false_alarm, get_rv, inputs):
    lines = ["# Wind load validation", "",
             f"Building file `{inputs[0]}`, EVENT file `{inputs[1]}`"
             + (" (`--getRV`: 100 mph and drag 1, as the generator then uses)." if get_rv else "."),
             ""]
    if not run.building.unit_recognised:
        lines += [f"The length unit '{run.building.unit_name}' is unknown; its lengths are "
                  "taken as inches, as the generator takes them.", ""]
    for position, reason in run.skipped:
        lines += [f"- Event {position} skipped: {reason}."]
    if run.skipped:
        lines += [""]
    for a, names in zip(analyses, figures):
        lines += [f"## Event {a.event.position}", ""] + facts_lines(a, run.building) + [""]
        lines += ["### Floors", "",
                  "Realised statistics of each floor's force against the model's targets. "
                  "σ target covers the record's frequencies (1/T to the Nyquist frequency); "
                  "the spectrum ratio is the mean of periodogram/target over all of them.", ""]
        lines += floor_lines(a) + [""]
        coherence = coherence_lines(a)
        if coherence:
            lines += ["### Coherence", "",
                      "Band co-coherence (real part of the band-averaged cross-spectrum over "
                      "the root of the band-averaged auto-spectra).", ""] + coherence + [""]
        lines += ["### Figures", ""] + [f"![{name}]({file})" for name, file in names.items()] + [""]
    lines += ["## Check", ""] + bound_text(verdict, false_alarm) + [""]
    if verdict.failures:
        lines += [f"**FAILED**: {len(verdict.failures)} test(s) outside their bounds:", ""]
        lines += [f"- {t.describe()}" for t in verdict.failures]
    else:
        lines += ["**Passed**: every statistic lies within its bounds."]
    with open(path, "w") as stream:
        stream.write("\n".join(lines) + "\n")
