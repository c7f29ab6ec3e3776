"""Fixtures: the programs a batch runs."""
import pytest

from programs import program


@pytest.fixture
def programs():
    ventrix, quillon = program("VENTRIX"), program("QUILLON")
    if not ventrix or not quillon:
        pytest.skip("VENTRIX and QUILLON are not set (run through ctest, or build in build/)")
    return ventrix, quillon
