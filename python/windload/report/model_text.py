"""The model the forces were simulated with, stated with its constants.

Each constant is taken from windload.report.model (which the tests hold to the
generator's forces) and named with the place in the generator's code that
fixes it, so a reviewer can check the statement against the code.
"""
from windload.files.units import METRES_PER_INCH, MS_PER_MPH, NEWTONS_PER_KIP

from . import model


def constants():
    """(key, value, meaning, where in the code) for every constant the forces depend on."""
    m = model
    return [
        ("windSpeedToMs", MS_PER_MPH,
         "windSpeed is read in mph and multiplied by this to give V in m/s",
         "wind_simulator/windsim.cpp"),
        ("meanSpeedFactor", m.SPEED_FACTOR,
         "b: the mean speed at 10 m is b × V. In open country (exposure C) b turns a 3-s gust "
         "speed at 10 m into the hourly mean there, so windSpeed acts as that gust speed",
         "wind_simulator/site_model.cpp"),
        ("powerLawExponent", m.PROFILE_EXPONENT,
         "α: U(z) = b V (z / 10 m)^α, applied from the first floor to the top with no "
         "gradient height and no lower cut-off", "wind_simulator/site_model.cpp"),
        ("roughnessLength", m.ROUGHNESS_M,
         "z0 in m: only in the friction velocity u* = 0.4 b V / ln(10 m / z0)",
         "wind_simulator/site_model.cpp"),
        ("karmanConstant", m.KARMAN, "von Kármán's constant in u*", "wind_simulator/site_model.cpp"),
        ("kaimalScale", m.SPECTRAL_SCALE,
         "S(z, f) = 200 u*² (z / U) / (1 + 50 f z / U)^(5/3), one-sided, (m/s)²/Hz",
         "wind_simulator/site_model.cpp, cross_spectral.cpp"),
        ("kaimalRate", m.KAIMAL_RATE, "the 50 of the Kaimal spectrum", "wind_simulator/cross_spectral.cpp"),
        ("coherenceDecay", m.COHERENCE_DECAY,
         "C: coherence exp(−C f Δz / Ū), Ū the mean of the two floors' speeds",
         "wind_simulator/cross_spectral.cpp"),
        ("coherenceCap", m.COHERENCE_CAP,
         "every cross-spectrum is multiplied by this (keeps the matrix positive definite)",
         "wind_simulator/cross_spectral.cpp"),
        ("airDensity", m.AIR_DENSITY, "ρ in kg/m³ of F = ρ U u(t) Cd A",
         "wind_simulator/synthesis.cpp"),
        ("newtonsPerKip", NEWTONS_PER_KIP, "the forces are written in kips = N / this",
         "event_generator/event_builder.cpp"),
        ("metresPerInch", METRES_PER_INCH, "lengths go to inches, then to metres",
         "wind_simulator/site_model.cpp, windsim.cpp"),
        ("exposureCategory", m.EXPOSURE, "always C: the event's \"exposureCategory\" is not read",
         "event_generator/event_builder.cpp"),
        ("seed", m.SEED, "always 50: the event's \"seed\" is not read",
         "event_generator/event_builder.cpp"),
        ("steps", 6000, "time steps of 0.1 s: a 600 s record",
         "wind_simulator/site_model.h, windsim.cpp"),
        ("frequencies", 3000, "1/600 Hz to 5 Hz in steps of 1/600 Hz, no zero frequency",
         "wind_simulator/site_model.h"),
    ]


def model_constants():
    """The constants as a JSON object: key -> {value, meaning, code}."""
    return {key: {"value": value, "meaning": meaning, "code": where}
            for key, value, meaning, where in constants()}


CONVENTIONS = [
    "The EVENT forces are the fluctuating part of the drag alone, F_k(t) = ρ U_k u_k(t) Cd A_k: "
    "no mean drag ½ ρ Cd A U² and no u² term. Each floor's force averages to 0. Add the mean "
    "drag (column \"mean drag\") for the total load; the gust factor 1 + g σ / mean is the "
    "ratio of the expected peak total to the mean.",
    "A floor's loaded (tributary) area is its own story (the story below it) times the width: "
    "the top floor gets a full story, the ground nothing.",
    "All stories are equally high (the building height over the number of stories); floor k "
    "stands at k story heights above the ground.",
    "Spectra are one-sided: their sum over the record's frequencies (1/T to the Nyquist "
    "frequency 5 Hz, the last one counted half) times 1/T is the variance.",
    "σ target is the model's standard deviation over the record's frequencies; over all "
    "frequencies (σ_u² = 6 u*²) the Kaimal spectrum's σ is larger, mostly by the power above "
    "the Nyquist frequency: by 4.8 % at floor 1 and 5.5 % at the top of a 40-story, 160 m "
    "tower at 100 mph, by 10.9 % at the top of a 100-story, 400 m one.",
    "Expected peak: the model's is the mean of each record's largest value over R "
    "realisations of the building in the same wind (--realisations, seeds 1 to R), with its "
    "95 % interval; beside it Davenport's formula g = √(2 ln νT) + 0.5772 / √(2 ln νT) with "
    "ν = √(m2 / m0) from the target spectrum and T = 600 s, times σ target, which overstates "
    "it (3.12 against 2.80 for that tower's base shear).",
]
