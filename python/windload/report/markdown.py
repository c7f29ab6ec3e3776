"""summary.md: what an engineer signing off the loads reads first."""
from . import model
from .bounds import FALSE_ALARM, band_label
from .escape import code_span, markdown_text
from .model_text import CONVENTIONS, constants


def g(value, digits=4):
    """`digits` significant digits, without an exponent below a billion."""
    text = f"{value:.{digits}g}"
    if "e+" in text and abs(value) < 1e9:
        return f"{float(text):.0f}"
    return text


def table(header, rows, align="---:"):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join(align for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return lines


def facts_lines(a, building, scale):
    u = scale.units
    speed = a.event.wind_speed_mph
    rows = [
        ("wind speed (event's windSpeed)", f"{g(speed)} mph"),
        ("mean wind speed at 10 m",
         f"{g(scale.speed(model.reference_speed(speed, a.event.exposure)))} {u.speed}"),
        ("mean wind speed at the top", f"{g(scale.speed(a.site.mean_speed[-1]))} {u.speed}"),
        ("drag coefficient", g(a.event.drag)),
        ("exposure category, seed", f"{a.event.exposure}, {a.event.made_with}"),
        ("floors", str(a.sigma.size)),
        ("height", f"{g(scale.length(a.site.elevation_m[-1]))} {u.length}"),
        ("story height", f"{g(scale.length(a.site.story_m[0]))} {u.length}"),
        ("width", f"{g(scale.length(a.site.width_m))} {u.length}"),
        ("duration", f"{g(a.duration)} s ({a.steps} steps of {g(a.event.dt)} s)"),
        ("frequencies", f"{g(1.0 / a.duration)} Hz to the Nyquist frequency "
                        f"{g(0.5 / a.event.dt)} Hz"),
        ("friction velocity u*", f"{g(scale.speed(a.site.friction_velocity))} {u.speed}"),
    ]
    return table(("fact", "value"), [(k, v) for k, v in rows], "---")


def global_lines(a, scale):
    header = ["load", "unit", "mean drag (not in the forces)", "σ", "σ target", "σ ratio",
              "max", "min", "peak factor max / min"]
    rows = []
    for load in (a.base_shear, a.overturning):
        v = lambda x: g(scale.load(load.kind, x))  # noqa: E731
        rows.append([load.name, scale.load_unit(load.kind), v(load.mean_drag), v(load.sigma),
                     v(load.sigma_target), g(load.sigma / load.sigma_target, 3),
                     v(load.maximum), v(load.minimum),
                     " / ".join(g(factor, 3) for factor in load.peak_factors)])
    return table(header, rows)


def peak_lines(a, peaks, scale):
    """The expected peaks of the global loads: the model's, from realisations
    of the same building and wind, beside Davenport's formula."""
    header = ["load", "unit", "model: expected peak (95 % interval)",
              "model: peak factor (95 % interval)", "model: gust factor",
              "Davenport's formula: peak factor", "formula: expected peak", "formula: gust factor"]
    rows = []
    known = not isinstance(peaks, str)
    for load, model_peak in ((a.base_shear, known and peaks.base_shear),
                             (a.overturning, known and peaks.overturning)):
        v = lambda x: g(scale.load(load.kind, x))  # noqa: E731
        formula = [g(load.peak_factor, 3), v(load.peak_factor * load.sigma_target),
                   g(load.gust_factor, 3)]
        if not known:
            rows.append([load.name, scale.load_unit(load.kind), "unavailable", "unavailable",
                         "unavailable"] + formula)
            continue
        low, high = model_peak.interval
        factor = lambda x: g(x / load.sigma_target, 3)  # noqa: E731
        rows.append([load.name, scale.load_unit(load.kind),
                     f"{v(model_peak.mean)} ({v(low)} to {v(high)})",
                     f"{factor(model_peak.mean)} ({factor(low)} to {factor(high)})",
                     g(1.0 + model_peak.mean / load.mean_drag, 3)] + formula)
    return table(header, rows)


def peak_text(peaks):
    if isinstance(peaks, str):
        return [f"The model's expected peak is not given: {markdown_text(peaks)}.", ""]
    return [f"The model's expected peak is the mean, over {peaks.base_shear.realisations} "
            "realisations of this building in this wind (windload, seeds 1 to "
            f"{peaks.base_shear.realisations}, exposure C), of each record's largest value; "
            "its 95 % interval is that mean's (Student's t on the peaks' spread). The peak "
            "factor is that peak over σ target, the gust factor 1 + peak / mean drag. "
            "Davenport's formula √(2 ln νT) + 0.5772 / √(2 ln νT) assumes independent "
            "crossings of high levels and overstates this model's peaks.", ""]


def floor_lines(a, scale):
    u = scale.units
    f = lambda x: g(scale.force(x))  # noqa: E731
    intensity = model.turbulence_intensity(a.site)
    header = ["floor", f"elevation [{u.length}]", f"U [{u.speed}]", "I_u",
              f"mean [{u.force}]", f"σ [{u.force}]", "σ target", "σ ratio", f"min [{u.force}]",
              f"max [{u.force}]", "expected peak (formula)", "spectrum ratio"]
    rows = [[str(k + 1), g(scale.length(a.site.elevation_m[k])),
             g(scale.speed(a.site.mean_speed[k])), g(intensity[k], 3), g(scale.force(a.mean[k]), 2),
             f(a.sigma[k]), f(a.sigma_target[k]), g(a.sigma[k] / a.sigma_target[k], 3),
             f(a.minimum[k]), f(a.maximum[k]), "±" + f(a.peak_target[k]), g(a.level_ratio[k], 3)]
            for k in range(a.sigma.size)]
    return table(header, rows)


def drag_lines(a, peaks, scale):
    """Per floor: the mean drag, and the expected peak total the model's
    realisations give (when known) beside Davenport's formula's."""
    u = scale.units
    f = lambda x: g(scale.force(x))  # noqa: E731
    known = not isinstance(peaks, str)
    header = ["floor", f"mean drag [{u.force}]", f"σ target [{u.force}]"]
    if known:
        header += ["model: peak factor", "model: gust factor",
                   f"model: expected peak total [{u.force}]"]
    header += ["formula: peak factor g", "formula: gust factor 1 + gσ/mean",
               f"formula: expected peak total [{u.force}]",
               f"pressure range in the file [{u.pressure}]"]
    rows = []
    for k in range(a.sigma.size):
        low, high = scale.pressure(a.event.pressure[k])
        row = [str(k + 1), f(a.mean_drag[k]), f(a.sigma_target[k])]
        if known:
            peak = peaks.floors.mean[k]
            row += [g(peak / a.sigma_target[k], 3), g(1.0 + peak / a.mean_drag[k], 3),
                    f(a.mean_drag[k] + peak)]
        row += [g(a.peak_factor[k], 3), g(a.gust_factor[k], 3),
                f(a.mean_drag[k] + a.peak_target[k]), f"{g(low, 3)} to {g(high, 3)}"]
        rows.append(row)
    return table(header, rows)


def response_unit(scale, kind):
    """A response's unit: the report's length, or length/s² (for m, m/s²)."""
    return scale.units.length + ("/s²" if kind == "acceleration" else "")


def interval_text(sigma, theory, interval):
    low, high = interval
    return f"{g(sigma / theory, 3)} ({g(low, 3)} to {g(high, 3)})"


def response_lines(a, found, scale):
    """The building's response: sigma, peaks, the background/resonant split."""
    b = found.building
    made = "; ".join(f"{name} from {where}" for name, (where, _) in found.inputs.items())
    periods = ", ".join(g(t, 3) for t in b.periods_s[:3])
    lines = ["### Building response", "",
             f"A linear shear building of {b.stories} floors (windload.response): first "
             f"periods {periods} s, damping {g(100 * b.damping, 3)} % of critical in every "
             f"mode, floor mass {g(b.floor_masses_kg[-1])} kg at the top "
             f"({made + '; the others ' if made else ''}windload.response's defaults). "
             "σ theory: the model's cross-spectral matrix of the floor forces through the "
             "building's transfer functions at the samples (forces linear between them: "
             "Σ_k sinc²(f·dt + k) H(f + k/dt)), over the record's frequencies. The record's "
             "σ and peak are those of its steady-state response (the record is periodic in "
             "its length); the interval is the 99.9 % one of σ / σ theory from sampling "
             "theory (each ordinate's share of the variance times an Exp(1) variate). "
             "The forces are the fluctuating part: the mean drag's static displacement "
             "K⁻¹F is added for the total.", ""]
    header = ["response", "unit", "σ theory", "σ record", "record / theory (99.9 % interval)"]
    if found.realisations:
        header += [f"σ over {found.realisations} realisations",
                   "realisations / theory (99.9 % interval)"]
    rows = []
    for q in (found.displacement, found.acceleration):
        v = lambda x: g(scale.length(x))  # noqa: E731
        row = [q.name, response_unit(scale, q.kind), v(q.sigma_theory), v(q.sigma_record),
               interval_text(q.sigma_record, q.sigma_theory, q.record_interval)]
        if found.realisations:
            row += [v(q.sigma_realisations),
                    interval_text(q.sigma_realisations, q.sigma_theory, q.realisations_interval)]
        rows.append(row)
    lines += table(header, rows) + [""]
    header = ["response", "unit", "Davenport: g", "Vanmarcke: g", "split: g",
              "expected peak (Davenport)", "expected peak (Vanmarcke)", "expected peak (split)",
              "record: peak (/ σ theory)"]
    if found.realisations:
        header += ["realisations: mean peak (95 % interval)", "mean peak / σ theory"]
    source = "realisations" if found.realisations else "split"
    header += ["static (mean drag)", f"expected peak total (static + {source})"]
    rows = []
    static = found.static_displacement[-1]
    for q, mean in ((found.displacement, static), (found.acceleration, 0.0)):
        v = lambda x: g(scale.length(x))  # noqa: E731
        row = [q.name, response_unit(scale, q.kind), g(q.davenport, 3), g(q.vanmarcke, 3),
               g(q.split, 3), v(q.davenport * q.sigma_theory), v(q.vanmarcke * q.sigma_theory),
               v(q.split * q.sigma_theory),
               f"{v(q.record_peak)} ({g(q.record_peak / q.sigma_theory, 3)})"]
        if found.realisations:
            low, high = q.mean_peak.interval
            row += [f"{v(q.mean_peak.mean)} ({v(low)} to {v(high)})",
                    g(q.mean_peak.mean / q.sigma_theory, 3)]
        row += [v(mean), v(mean + q.expected_peak)]
        rows.append(row)
    lines += ["Expected largest values of the fluctuating response over the record's "
              f"{g(a.duration)} s: Davenport's peak factor √(2 ln νT) + 0.5772 / √(2 ln νT) "
              "and Vanmarcke's (narrow band: crossings in clumps, by the bandwidth "
              "δ = √(1 − m1² / (m0 m2))), ν = √(m2 / m0), from the response's spectrum; and "
              "the split √(gB² σB² + gR² σR²) / σ, gB Davenport's of the background "
              "(below), gR Vanmarcke's of the first mode's resonance (ν = 1/T1, "
              "δ = √(4ζ/π)). Formulas for independent or clumped crossings of high levels; "
              "the realisations' mean peak assumes nothing.", ""] + table(header, rows) + [""]
    total = found.displacement.sigma_theory ** 2
    record = found.displacement.sigma_record ** 2
    u = scale.units.length
    square = lambda x: g(scale.length(scale.length(x)))  # noqa: E731
    lines += [f"Background and resonant parts of the top displacement's variance "
              f"[{u}²]: background is the variance of the quasi-static response K⁻¹F(t) "
              "(the stiffness alone, no mass or damping), resonant the rest of the total.", ""]
    lines += table(["part", "theory", "share", "record", "share"], [
        ["background", square(found.background_theory), g(found.background_theory / total, 3),
         square(found.background_record), g(found.background_record / record, 3)],
        ["resonant", square(found.resonant_theory), g(found.resonant_theory / total, 3),
         square(found.resonant_record), g(found.resonant_record / record, 3)]]) + [""]
    return lines


def coherence_lines(a):
    first = [p for p in a.pairs if p.lower == 0][:3]
    if not first:
        return []
    header = ["band"] + [f"floors {p.lower + 1}-{p.upper + 1} realised / target" for p in first]
    rows = [[band_label(a.freq, band)] + [f"{p.realised[b]:.3f} / {p.target[b]:.3f}"
                                          for p in first]
            for b, band in enumerate(first[0].bands)]
    return table(header, rows)


def model_lines():
    lines = ["## The model", "",
             "The forces were simulated with the constants below, taken from the generator's "
             "code; the report's targets use the same ones.", ""]
    lines += table(("constant", "value", "meaning", "code"),
                   [(key, f"{value:.10g}" if isinstance(value, float) else str(value), meaning,
                     f"`{where}`") for key, value, meaning, where in constants()], "---")
    return lines + [""] + [f"- {c}" for c in CONVENTIONS] + [""]


def bound_text(verdict):
    return [
        f"`--check` fails a run when any of its {verdict.statistical} statistical tests falls "
        f"outside its two-sided interval with {g(verdict.tail, 3)} in each tail, so that a "
        f"correct run fails with probability at most about {g(FALSE_ALARM)} (Bonferroni over "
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
        "and loaded areas imply. Base shear and overturning moment are reported, not tested.",
    ]


def check_lines(verdict, findings):
    lines = ["## Check", ""] + bound_text(verdict) + [""]
    if not verdict.failures:
        return lines + ["**Passed**: every statistic lies within its bounds."]
    lines += [f"**FAILED**: {len(verdict.failures)} test(s) outside their bounds "
              "(every failing test is listed in summary.json).", ""]
    for found in findings:
        lines += [f"Event {found.event}:", ""] + [f"- {line}" for line in found.lines] + [""]
        if found.causes:
            lines += ["Likely cause:", ""] + [f"- {c}" for c in found.causes] + [""]
    return lines


def write_markdown(path, run, analyses, figures, model_peaks, responses, verdict, findings, scale,
                   get_rv, inputs):
    """Write summary.md for `analyses` of `run` in the units of `scale`;
    `model_peaks` holds each event's peaks.ModelPeaks, or why there is none,
    `responses` each event's building_response.BuildingResponse, or None."""
    u = scale.units
    lines = ["# Wind load validation", "",
             f"Building file {code_span(inputs[0])}, EVENT file {code_span(inputs[1])}"
             + (" (`--getRV`: 100 mph and drag 1, as the generator then uses)." if get_rv else "."),
             "",
             f"Units: lengths in {u.length}, forces in {u.force}, moments in {u.moment}, "
             f"pressures in {u.pressure}, speeds in {u.speed} (`--units {u.name}`).", "",
             "**The EVENT forces are the fluctuating part of the drag only** (they average to "
             "zero): add the mean drag of each floor, listed below, for the total wind load.", ""]
    if not run.building.unit_recognised:
        lines += [f"The length unit '{markdown_text(run.building.unit_name)}' is unknown; "
                  "its lengths are "
                  "taken as inches, as the generator takes them.", ""]
    for position, reason in run.skipped:
        lines += [f"- Event {position} skipped: {markdown_text(reason)}."]
    if run.skipped:
        lines += [""]
    for a, names, peaks, found in zip(analyses, figures, model_peaks, responses):
        lines += [f"## Event {a.event.position}", ""] + facts_lines(a, run.building, scale) + [""]
        lines += ["### Global loads", "",
                  "Base shear (the sum of the floor forces at each step) and overturning "
                  "moment about the ground (the sum of force × elevation). The mean drag is "
                  "the part the forces leave out; peak factors are peak / σ of the record.",
                  ""] + global_lines(a, scale) + [""]
        lines += ["### Expected peaks", ""] + peak_text(peaks) + peak_lines(a, peaks, scale)
        lines += [""]
        lines += ["### Floors", "",
                  "Realised statistics of each floor's force against the model's targets. "
                  "σ target covers the record's frequencies (1/T to the Nyquist frequency); "
                  "the spectrum ratio is the mean of periodogram/target over all of them; "
                  "I_u is the model's turbulence intensity σ_u / U.", ""]
        lines += floor_lines(a, scale) + [""]
        lines += ["### Mean drag and gust factors", "",
                  "What the model implies but the forces do not contain: the mean drag "
                  "½ ρ U² Cd A per floor, and the gust factor 1 + g σ / mean drag.", ""]
        lines += drag_lines(a, peaks, scale) + [""]
        if found is not None:
            lines += response_lines(a, found, scale)
        coherence = coherence_lines(a)
        if coherence:
            lines += ["### Coherence", "",
                      "Band co-coherence of the lowest floor with the next ones (real part of "
                      "the band-averaged cross-spectrum over the root of the band-averaged "
                      f"auto-spectra); {len(a.pairs)} pairs are checked and plotted against "
                      "f·Δz/U.", ""] + coherence + [""]
        if names:
            lines += ["### Figures", ""] + [f"![{name}]({file})" for name, file in names.items()]
            lines += [""]
    lines += model_lines()
    lines += check_lines(verdict, findings)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")
