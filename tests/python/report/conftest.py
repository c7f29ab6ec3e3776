"""Fixtures: EVENT files written by the generator."""
import pytest

from programs import program, run_ventrix


@pytest.fixture
def generate(tmp_path):
    """generate(bim_doc, name, get_rv=False) -> (BIM path, EVENT path) written by Ventrix."""
    ventrix = program("VENTRIX")
    if not ventrix:
        pytest.skip("VENTRIX is not set (run through ctest, or build in build/)")

    def run(bim, name="run", get_rv=False):
        bim_name, event_name = f"{name}_BIM.json", f"{name}_EVENT.json"
        done = run_ventrix(ventrix, bim, tmp_path, get_rv, bim_name, event_name)
        assert done.status == 0, done.stderr
        return tmp_path / bim_name, tmp_path / event_name
    return run
