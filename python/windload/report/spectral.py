"""Realised spectra and coherence of the floor-force records.

Ordinates are the record's Fourier frequencies j/T, j = 1 ... N/2; the zero
frequency is left out because the model puts nothing there.
"""
import numpy as np

BAND_MIN_ORDINATES = 4
BANDS_PER_DECADE = 8


def fourier(forces):
    """DFT ordinates 1 ... N/2 of every floor of `forces` (steps x floors),
    one row per floor as the model's spectra are."""
    return np.fft.rfft(forces.T, axis=1)[:, 1:]


def periodogram(ordinates, steps, dt):
    """One-sided periodogram, kips^2/Hz, so that its sum times 1/T is the variance."""
    return 2.0 * dt / steps * np.abs(ordinates) ** 2


def frequency_bands(count):
    """Consecutive index ranges [lo, hi) over ordinates 0 ... count-1, about
    evenly spaced in log frequency but never narrower than
    BAND_MIN_ORDINATES; a short remainder joins the last band."""
    growth = 10.0 ** (1.0 / BANDS_PER_DECADE)
    bands = []
    lo = 0
    while lo < count:
        # ordinate index i sits at frequency (i + 1)/T
        hi = max(lo + BAND_MIN_ORDINATES, int(round((lo + 1) * growth)) - 1)
        if count - hi < BAND_MIN_ORDINATES or hi > count:
            hi = count
        bands.append((lo, hi))
        lo = hi
    return bands


def band_means(values, bands):
    """Mean of the last axis over each band; the bands are consecutive and
    start at ordinate 0, as frequency_bands makes them."""
    starts = np.array([lo for lo, _ in bands])
    widths = np.array([hi - lo for lo, hi in bands])
    stop = bands[-1][1]
    return np.add.reduceat(values[..., :stop], starts, axis=-1) / widths


def co_coherence(first, second, bands):
    """Real part of the band-averaged cross-spectrum over the root of the
    band-averaged auto-spectra, per band; the model's cross-spectrum is real,
    so the real part is the unbiased counterpart of its coherence."""
    cross = band_means((first * np.conj(second)).real, bands)
    auto = band_means(np.abs(first) ** 2, bands) * band_means(np.abs(second) ** 2, bands)
    with np.errstate(invalid="ignore"):
        # a floor without power in a band has no coherence there: NaN fails its test
        return cross / np.sqrt(auto)


def effective_ordinates(weights, bands):
    """(sum w)^2 / sum w^2 per band: how many equally weighted ordinates the
    band is worth when ordinate m enters with weight w_m."""
    return np.array([weights[lo:hi].sum() ** 2 / (weights[lo:hi] ** 2).sum()
                     for lo, hi in bands])
