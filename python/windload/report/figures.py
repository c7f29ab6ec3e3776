"""The report's figures, one idea each, in the report's units.

matplotlib is imported here only, so that a run without figures never loads it.
"""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend must be chosen first)
import numpy as np  # noqa: E402

from . import model  # noqa: E402
from .analysis import shown_floors  # noqa: E402
from .escape import PLAIN_TEXT  # noqa: E402
from .sampling import coherence_interval, ratio_interval, sigma_interval  # noqa: E402

REALISED = "tab:blue"
TARGET = "tab:orange"
BOUND = "0.85"
DPI = 160
ZOOM_S = 60.0


def band_centres(freq, bands):
    return np.array([np.sqrt(freq[lo] * freq[hi - 1]) for lo, hi in bands])


def floor_title(a, k, scale):
    return (f"floor {k + 1} (elevation {scale.length(a.site.elevation_m[k]):.4g} "
            f"{scale.units.length})")


def heading(fig, title, a, what):
    # the title holds the building file's name, whose "$" is no formula
    fig.suptitle(f"{title}, event {a.event.position}: {what}", fontsize=11, **PLAIN_TEXT)


def save(fig, path):
    fig.savefig(path, dpi=DPI)
    plt.close(fig)


def history_pair(full, zoom, time, series, sigma, peak, unit):
    """The whole record on `full`, its first ZOOM_S seconds on `zoom`."""
    for ax, end in ((full, time[-1]), (zoom, ZOOM_S)):
        ax.axhspan(-sigma, sigma, color=BOUND, label="target ±σ")
        shown = time <= end
        ax.plot(time[shown], series[shown], color=REALISED, lw=0.6 if ax is full else 0.9,
                label="realised")
        for sign in (-1, 1):
            ax.axhline(sign * peak, color=TARGET, ls="--", lw=1,
                       label="expected peak (Davenport's formula)" if sign > 0 else None)
        ax.set_xlim(0, end)
    full.set_ylabel(f"[{unit}]")
    zoom.tick_params(labelleft=False)


def force_histories(a, scale, title, path):
    floors = shown_floors(a.sigma.size)
    time = np.arange(a.steps) * a.event.dt
    fig, axes = plt.subplots(len(floors), 2, sharey="row", squeeze=False,
                             gridspec_kw={"width_ratios": [3, 1]},
                             figsize=(11, 2.3 * len(floors) + 1.0), layout="constrained")
    for row, k in zip(axes, floors):
        history_pair(row[0], row[1], time, scale.force(a.event.forces[:, k]),
                     scale.force(a.sigma_target[k]), scale.force(a.peak_target[k]),
                     scale.units.force)
        row[0].set_title(floor_title(a, k, scale), fontsize=10, loc="left")
        row[1].set_title(f"first {ZOOM_S:g} s", fontsize=10, loc="left")
    axes[0, 0].legend(loc="lower right", bbox_to_anchor=(1, 1), ncol=3, fontsize=8,
                      frameon=False)
    axes[-1, 0].set_xlabel("time [s]")
    axes[-1, 1].set_xlabel("time [s]")
    heading(fig, title, a, "floor force histories (fluctuating part only)")
    save(fig, path)


def global_loads(a, scale, title, path):
    time = np.arange(a.steps) * a.event.dt
    loads = (a.base_shear, a.overturning)
    fig, axes = plt.subplots(2, 3, figsize=(13, 6.5),
                             gridspec_kw={"width_ratios": [3, 1, 2]}, layout="constrained")
    for row, load in zip(axes, loads):
        v = lambda x: scale.load(load.kind, x)  # noqa: E731
        unit = scale.load_unit(load.kind)
        history_pair(row[0], row[1], time, v(load.series), v(load.sigma_target),
                     v(load.peak_factor * load.sigma_target), unit)
        row[1].sharey(row[0])
        row[0].set_title(f"{load.name}: σ {v(load.sigma):.4g} (target "
                         f"{v(load.sigma_target):.4g}) {unit}", fontsize=9, loc="left")
        row[1].set_title(f"first {ZOOM_S:g} s", fontsize=9, loc="left")
        ax = row[2]
        factor = scale.load(load.kind, 1.0) ** 2
        ax.loglog(a.freq, load.periodogram * factor, ".", color="0.6", ms=1.5,
                  label="periodogram")
        ax.loglog(a.freq, load.target_spectrum * factor, color=TARGET, label="target")
        ax.set_ylim(load.target_spectrum.min() * factor / 30,
                    load.target_spectrum.max() * factor * 30)
        ax.set_ylabel(f"one-sided PSD [({unit})²/Hz]", fontsize=9)
        ax.set_title(f"spectrum; the mean drag {v(load.mean_drag):.4g} {unit} is not in it",
                     fontsize=9, loc="left")
    # one legend for the histories and the spectra, where the spectrum leaves room
    handles, labels = (a + b for a, b in zip(axes[0, 0].get_legend_handles_labels(),
                                             axes[0, 2].get_legend_handles_labels()))
    axes[0, 2].legend(handles, labels, loc="lower left", fontsize=7)
    for ax, label in zip(axes[-1], ("time [s]", "time [s]", "frequency [Hz]")):
        ax.set_xlabel(label)
    heading(fig, title, a, "base shear and overturning moment")
    save(fig, path)


def spectra(a, tail, scale, title, path):
    floors = shown_floors(a.sigma.size)
    centres = band_centres(a.freq, a.bands)
    widths = [hi - lo for lo, hi in a.bands]
    bounds = np.array([ratio_interval(w, tail) for w in widths])
    p = scale.force_spectrum
    fig, axes = plt.subplots(len(floors), 1, sharex=True, squeeze=False,
                             figsize=(8, 2.8 * len(floors) + 0.9), layout="constrained")
    for ax, k in zip(axes[:, 0], floors):
        target = p(a.band_target[k])
        ax.fill_between(centres, target * bounds[:, 0], target * bounds[:, 1], color=BOUND,
                        label="check bounds")
        ax.loglog(a.freq, p(a.periodogram[k]), ".", color="0.6", ms=1.5, label="periodogram")
        ax.loglog(a.freq, p(a.target_spectrum[k]), color=TARGET, label="target (Kaimal)")
        ax.loglog(centres, p(a.band_realised[k]), "o", color=REALISED, ms=4,
                  label="band average")
        ax.set_title(floor_title(a, k, scale), fontsize=10)
        ax.set_ylabel(f"one-sided PSD [{scale.units.force}²/Hz]", fontsize=9)
        ax.set_ylim(p(a.target_spectrum[k].min()) / 30, p(a.target_spectrum[k].max()) * 30)
    axes[0, 0].legend(loc="lower left", fontsize=8)
    axes[-1, 0].set_xlabel("frequency [Hz]")
    heading(fig, title, a, "realised against target force spectrum")
    save(fig, path)


def floor_colours(count):
    return plt.cm.viridis(np.linspace(0, 0.9, count))


def colour_bar(fig, ax, a, scale):
    top = scale.length(a.site.elevation_m[-1])
    mappable = plt.cm.ScalarMappable(cmap=plt.cm.viridis,
                                     norm=plt.Normalize(0, top / 0.9))
    bar = fig.colorbar(mappable, ax=ax, pad=0.02)
    bar.set_label(f"elevation [{scale.units.length}]")
    bar.ax.set_ylim(0, top)


def reduced_spectra(a, scale, title, path):
    fig, ax = plt.subplots(figsize=(8, 5.2), layout="constrained")
    x = np.logspace(np.log10(a.reduced_frequency.min() / 2),
                    np.log10(a.reduced_frequency.max() * 2), 300)
    for k, colour in enumerate(floor_colours(a.sigma.size)):
        ax.loglog(a.reduced_frequency[k], a.reduced_realised[k], "o", ms=3, color=colour,
                  alpha=0.8)
    ax.loglog(x, model.reduced_kaimal(x), color=TARGET, lw=2,
              label="Kaimal: (100/3) x / (1 + 50 x)^(5/3)")
    ax.set_xlabel("reduced frequency f·z / U(z)")
    ax.set_ylabel("f·S(f) / σ²  (one-sided; σ² = 6 u*² × gain²)")
    ax.set_ylim(model.reduced_kaimal(x).min() / 10, 1)
    ax.legend(loc="lower center", fontsize=8, title="band averages, every floor (dots)",
              title_fontsize=8)
    colour_bar(fig, ax, a, scale)
    heading(fig, title, a, "normalised force spectra of all floors")
    save(fig, path)


BOUND_BARS_UP_TO = 300


def coherence(a, tail, title, path):
    fig, ax = plt.subplots(figsize=(8, 5.2), layout="constrained")
    x_all = np.concatenate([p.reduced for p in a.pairs])
    realised = np.concatenate([p.realised for p in a.pairs])
    bounds = np.array([coherence_interval(t, n, tail) for p in a.pairs
                       for t, n in zip(p.target, p.ordinates)])
    outside = (realised < bounds[:, 0]) | (realised > bounds[:, 1])
    if x_all.size <= BOUND_BARS_UP_TO:
        # every estimate's own interval: its target and ordinates differ
        ax.vlines(x_all, bounds[:, 0], bounds[:, 1], color=BOUND, lw=1.5, zorder=1)
        ax.plot([], [], color=BOUND, lw=3, label="check bounds of each band")
    centres = np.concatenate([band_centres(a.freq[:-1], p.bands) for p in a.pairs])
    # the colour scale from every band, drawn or not: a NaN estimate is left out
    norm = matplotlib.colors.LogNorm(centres.min(), centres.max())
    points = ax.scatter(x_all, realised, c=centres, s=6, cmap="plasma", norm=norm, zorder=2,
                        label=f"band co-coherence, {len(a.pairs)} pairs")
    ax.plot(x_all[outside], realised[outside], "x", color="red", ms=6, zorder=4,
            label=f"outside its check bounds: {outside.sum()} of {outside.size}")
    x = np.logspace(np.log10(max(x_all.min(), 1e-5)), np.log10(x_all.max()), 300)
    ax.semilogx(x, model.COHERENCE_CAP * np.exp(-model.COHERENCE_DECAY * x), color=TARGET,
                lw=2, zorder=3, label="model: 0.999 exp(−10 f·Δz/U)")
    ax.axhline(0, color="0.4", lw=0.5)
    ax.set_xscale("log")
    ax.set_ylim(-0.3, 1.05)
    ax.set_xlabel("f·Δz / Ū  (Ū: mean speed of the two floors)")
    ax.set_ylabel("co-coherence [-]")
    ax.legend(loc="lower left", fontsize=8)
    bar = fig.colorbar(points, ax=ax, pad=0.02)
    bar.set_label("band frequency [Hz]")
    heading(fig, title, a, "coherence against the model's variable")
    save(fig, path)


def profiles(a, tail, scale, title, path):
    elevation = scale.length(a.site.elevation_m)
    size = 6 if elevation.size <= 20 else 3
    bounds = np.array([sigma_interval(terms, tail) for terms in a.variance_terms])
    fig, (left, middle, right) = plt.subplots(1, 3, sharey=True, figsize=(11, 5),
                                              layout="constrained")
    f = scale.force
    left.fill_betweenx(elevation, f(a.sigma_target * bounds[:, 0]),
                       f(a.sigma_target * bounds[:, 1]), color=BOUND, label="check bounds")
    left.plot(f(a.sigma_target), elevation, "-", color=TARGET, label="target")
    left.plot(f(a.sigma), elevation, "o", color=REALISED, ms=size, label="realised")
    left.set_xlabel(f"force standard deviation [{scale.units.force}]")
    left.set_ylabel(f"elevation [{scale.units.length}]")
    left.set_xlim(left=0)
    left.legend(loc="lower right", fontsize=8)
    share = np.linspace(0, 1, 200)[1:]
    speed = model.mean_speed_profile(share * a.site.elevation_m[-1], a.event.wind_speed_mph,
                                     a.event.exposure)
    middle.plot(scale.speed(speed), share * elevation[-1], color=TARGET, label="power law")
    middle.plot(scale.speed(a.site.mean_speed), elevation, "o", color=TARGET, ms=size,
                label="floors")
    middle.set_xlabel(f"mean wind speed [{scale.units.speed}]")
    middle.set_xlim(left=0)
    middle.legend(loc="lower right", fontsize=8)
    per_speed = a.site.gain * a.site.mean_speed    # kips of σ per unit of σ_u / U
    right.plot(model.turbulence_intensity(a.site), elevation, "--", color=TARGET,
               label="model, all frequencies")
    right.plot(a.sigma_target / per_speed, elevation, "-", color=TARGET,
               label="model, record's frequencies")
    right.plot(a.sigma / per_speed, elevation, "o", color=REALISED, ms=size,
               label="realised (σ / gain / U)")
    right.set_xlabel("turbulence intensity σ_u / U [-]")
    right.set_xlim(left=0)
    right.legend(loc="lower left", fontsize=8)
    left.set_ylim(bottom=0)
    heading(fig, title, a, "σ, mean wind speed and turbulence intensity against height")
    save(fig, path)


def histogram(a, title, path):
    varied = a.sigma > 0    # a floor whose force never changes has no shape to show
    normalised = ((a.event.forces[:, varied] - a.mean[varied]) / a.sigma[varied]).ravel()
    x = np.linspace(-5, 5, 400)
    density = np.exp(-x * x / 2) / np.sqrt(2 * np.pi)
    edges = np.linspace(-5, 5, 81)
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.2), layout="constrained")
    for ax, log in zip(axes, (False, True)):
        if normalised.size:
            ax.hist(normalised, bins=edges, density=True, color=REALISED, alpha=0.7,
                    label=f"{varied.sum()} floors × {a.steps} steps")
        ax.plot(x, density, color=TARGET, lw=2, label="standard normal")
        ax.set_xlabel("(force − mean) / σ of its floor")
        if log:
            ax.set_yscale("log")
            ax.set_ylim(1e-6, 1)
            ax.set_title("tails (log scale)", fontsize=10, loc="left")
        ax.set_ylabel("probability density")
    axes[0].legend(loc="upper left", fontsize=8)
    heading(fig, title, a, "distribution of the normalised floor forces")
    save(fig, path)


FIGURES = ("forces", "global", "spectra", "reduced", "coherence", "profile", "histogram")


def figure_names(a, extension):
    names = {name: f"event{a.event.position}_{name}.{extension}" for name in FIGURES}
    if a.sigma.size < 2:
        del names["coherence"]
    return names


def draw(a, tail, directory, scale, title, extension="png", progress=None):
    """Write the event's figures into `directory` as `extension` files,
    titled with `title` (the building file's name); returns their file names.
    `progress(done, total)` is called after each figure when given."""
    names = figure_names(a, extension)
    path = {name: directory / file for name, file in names.items()}
    drawers = {
        "forces": lambda p: force_histories(a, scale, title, p),
        "global": lambda p: global_loads(a, scale, title, p),
        "spectra": lambda p: spectra(a, tail, scale, title, p),
        "reduced": lambda p: reduced_spectra(a, scale, title, p),
        "coherence": lambda p: coherence(a, tail, title, p),
        "profile": lambda p: profiles(a, tail, scale, title, p),
        "histogram": lambda p: histogram(a, title, p),
    }
    for done, name in enumerate(names, start=1):
        drawers[name](path[name])
        if progress:
            progress(done, len(names))
    return names
