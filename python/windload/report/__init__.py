"""Validation report of a stochastic wind EVENT file against its wind model.

For your own scripts::

    import windload.report
    run = windload.report.load_event("BIM.json", "EVENT.json")
    a = windload.report.analyse(run.events[0], run.building)
    a.base_shear.sigma, a.base_shear.sigma_target, a.sigma / a.sigma_target
    verdict = windload.report.check([a])

The model's targets are in windload.report.model (site_model, force_spectrum,
velocity_spectrum, coherence, mean_drag, combined_spectrum, cross_spectra,
expected_peak); the building's response against random-vibration theory in
windload.report.building_response (with the theory in .vibration).
Names load on first use, so `import windload.report` stays cheap.
"""
import importlib

from windload import __version__  # noqa: F401

_EXPORTS = {
    "load_event": "inputs", "Run": "inputs", "WindEvent": "inputs",
    "analyse": "analysis", "Analysis": "analysis", "GlobalLoad": "analysis",
    "check": "bounds", "Verdict": "bounds",
    "diagnose": "diagnosis",
    "site_model": "model", "force_spectrum": "model", "velocity_spectrum": "model",
    "coherence": "model", "mean_drag": "model", "expected_peak": "model",
    "combined_spectrum": "model",
    "model": None, "spectral": None, "sampling": None,
    "building_response": None, "vibration": None,
}
__all__ = sorted(_EXPORTS)


def __getattr__(name):
    if name not in _EXPORTS:
        raise AttributeError(f"module 'windload.report' has no attribute '{name}'")
    module = importlib.import_module(f".{_EXPORTS[name] or name}", __name__)
    return module if _EXPORTS[name] is None else getattr(module, name)


def __dir__():
    return sorted({*_EXPORTS, "__version__"})
