"""The checked-in table of real_synthesis is what real_synthesis_table.py computes."""
import math
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SIMULATOR = HERE.parent


def test_checked_in_table_is_the_computed_one() -> None:
    computed = subprocess.run([sys.executable, str(SIMULATOR / "real_synthesis_table.py")],
                              check=True, capture_output=True, text=True).stdout
    assert computed == (SIMULATOR / "real_synthesis_table.inc").read_text(encoding="ascii")


def test_entries_at_angles_with_closed_forms() -> None:
    sys.path.insert(0, str(SIMULATOR))
    import real_synthesis_table  # noqa: E402
    entries = real_synthesis_table.table()
    assert len(entries) == 1501
    # cos 0, cos(pi/6) = sqrt(3)/2, cos(pi/4) = sqrt(1/2), cos(pi/3), cos(pi/2):
    # square roots are correctly rounded, and halving is exact.
    assert entries[0] == 1.0
    assert entries[500] == math.sqrt(3.0) / 2.0
    assert entries[750] == math.sqrt(0.5)
    assert entries[1000] == 0.5
    assert entries[1500] == 0.0
    # cos(2 pi / 5) = (sqrt(5) - 1) / 4, within rounding of the closed form.
    assert abs(entries[1200] - (math.sqrt(5.0) - 1.0) / 4.0) <= 2**-53
    assert all(entries[u] > entries[u + 1] for u in range(1500))
