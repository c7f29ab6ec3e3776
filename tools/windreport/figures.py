"""The report's figures, one idea each, written as PNG files."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend must be chosen first)
import numpy as np  # noqa: E402

from . import model  # noqa: E402
from .analysis import shown_floors, shown_pairs  # noqa: E402
from .sampling import coherence_interval, ratio_interval, sigma_interval  # noqa: E402

REALISED = "tab:blue"
TARGET = "tab:orange"
BOUND = "0.85"


def band_centres(freq, bands):
    return np.array([np.sqrt(freq[lo] * freq[hi - 1]) for lo, hi in bands])


def floor_title(a, k):
    return f"floor {k + 1} (elevation {a.elevation[k]:.4g} {a.length_unit})"


def save(fig, path):
    fig.savefig(path, dpi=110)
    plt.close(fig)


def force_histories(a, path):
    floors = shown_floors(a.site.gain.size)
    time = np.arange(a.steps) * a.event.dt
    fig, axes = plt.subplots(len(floors), 1, sharex=True, squeeze=False,
                             figsize=(9, 2.2 * len(floors) + 0.8))
    for ax, k in zip(axes[:, 0], floors):
        sigma, peak = a.sigma_target[k], a.peak_target[k]
        ax.axhspan(-sigma, sigma, color=BOUND, label="target ±σ")
        ax.plot(time, a.event.forces[k], color=REALISED, lw=0.6, label="force")
        for sign in (-1, 1):
            ax.axhline(sign * peak, color=TARGET, ls="--", lw=1,
                       label="expected peak" if sign > 0 else None)
        ax.set_title(floor_title(a, k), fontsize=10, loc="left")
        ax.set_ylabel("force [kips]")
    axes[0, 0].legend(loc="lower right", bbox_to_anchor=(1, 1), ncol=3, fontsize=8,
                      frameon=False)
    axes[-1, 0].set_xlabel("time [s]")
    fig.suptitle(f"Event {a.event.position}: floor force histories")
    fig.tight_layout()
    save(fig, path)


def spectra(a, tail, path):
    floors = shown_floors(a.site.gain.size)
    centres = band_centres(a.freq, a.bands)
    widths = [hi - lo for lo, hi in a.bands]
    bounds = np.array([ratio_interval(w, tail) for w in widths])
    fig, axes = plt.subplots(len(floors), 1, sharex=True, squeeze=False,
                             figsize=(8, 2.8 * len(floors) + 0.8))
    for ax, k in zip(axes[:, 0], floors):
        target = a.band_target[k]
        ax.fill_between(centres, target * bounds[:, 0], target * bounds[:, 1], color=BOUND,
                        label="check bounds")
        ax.loglog(a.freq, a.periodogram[k], ".", color="0.6", ms=1.5, label="periodogram")
        ax.loglog(a.freq, a.target_spectrum[k], color=TARGET, label="target (Kaimal)")
        ax.loglog(centres, a.band_realised[k], "o", color=REALISED, ms=4, label="band average")
        ax.set_title(floor_title(a, k), fontsize=10)
        ax.set_ylabel("force PSD [kips²/Hz]")
        ax.set_ylim(a.target_spectrum[k].min() / 30, a.target_spectrum[k].max() * 30)
    axes[0, 0].legend(loc="lower left", fontsize=8)
    axes[-1, 0].set_xlabel("frequency [Hz]")
    fig.suptitle(f"Event {a.event.position}: realised against target force spectrum")
    fig.tight_layout()
    save(fig, path)


def coherence(a, tail, path):
    wanted = shown_pairs(a.site.gain.size)
    pairs = [p for p in a.pairs if (p.lower, p.upper) in wanted]
    fig, axes = plt.subplots(len(pairs), 1, sharex=True, squeeze=False,
                             figsize=(8, 2.5 * len(pairs) + 0.8))
    for ax, pair in zip(axes[:, 0], pairs):
        centres = band_centres(a.freq, pair.bands)
        bounds = np.array([coherence_interval(t, n, tail)
                           for t, n in zip(pair.target, pair.ordinates)])
        ax.fill_between(centres, bounds[:, 0], bounds[:, 1], color=BOUND, label="check bounds")
        ax.semilogx(a.freq, model.coherence(a.site, pair.lower, pair.upper, a.freq),
                    color=TARGET, label="target")
        ax.semilogx(centres, pair.realised, "o", color=REALISED, ms=4, label="band estimate")
        ax.axhline(0, color="0.4", lw=0.5)
        gap = abs(a.site.elevation_m[pair.upper] - a.site.elevation_m[pair.lower])
        ax.set_title(f"floors {pair.lower + 1} and {pair.upper + 1} ({gap:.3g} m apart)",
                     fontsize=10)
        ax.set_ylabel("co-coherence [-]")
        ax.set_ylim(-0.3, 1.05)
    if pairs:
        axes[0, 0].legend(loc="lower left", fontsize=8)
    axes[-1, 0].set_xlabel("frequency [Hz]")
    fig.suptitle(f"Event {a.event.position}: realised against target coherence")
    fig.tight_layout()
    save(fig, path)


def profiles(a, tail, path):
    elevation = a.elevation
    size = 6 if elevation.size <= 20 else 3
    bounds = np.array([sigma_interval(terms, tail) for terms in a.variance_terms])
    fig, (left, right) = plt.subplots(1, 2, sharey=True, figsize=(9, 5))
    low = a.sigma_target * bounds[:, 0]
    high = a.sigma_target * bounds[:, 1]
    left.fill_betweenx(elevation, low, high, color=BOUND, label="check bounds")
    left.plot(a.sigma_target, elevation, "-", color=TARGET, label="target")
    left.plot(a.sigma, elevation, "o", color=REALISED, ms=size, label="realised")
    left.set_xlabel("force standard deviation [kips]")
    left.set_ylabel(f"elevation [{a.length_unit}]")
    left.set_xlim(left=0)
    left.legend(loc="lower right", fontsize=8)
    share = np.linspace(0, 1, 200)[1:]
    speed = model.mean_speed_profile(share * a.site.elevation_m[-1], a.event.wind_speed_mph)
    right.plot(speed, share * elevation[-1], color=TARGET, label="power law")
    right.plot(a.site.mean_speed, elevation, "o", color=TARGET, ms=size, label="floors")
    right.set_xlabel("mean wind speed [m/s]")
    right.set_xlim(left=0)
    right.legend(loc="lower right", fontsize=8)
    left.set_ylim(bottom=0)
    fig.suptitle(f"Event {a.event.position}: force standard deviation and mean wind speed "
                 "against height")
    fig.tight_layout()
    save(fig, path)


FIGURES = ("forces", "spectra", "coherence", "profile")


def figure_names(a):
    names = {name: f"event{a.event.position}_{name}.png" for name in FIGURES}
    if a.site.gain.size < 2:
        del names["coherence"]
    return names


def draw(a, tail, directory):
    """Write the event's figures into `directory`; returns their file names."""
    names = figure_names(a)
    force_histories(a, directory / names["forces"])
    spectra(a, tail, directory / names["spectra"])
    if "coherence" in names:
        coherence(a, tail, directory / names["coherence"])
    profiles(a, tail, directory / names["profile"])
    return names
