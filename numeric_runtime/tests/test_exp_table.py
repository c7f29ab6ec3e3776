"""The checked-in table of exp_lanes is what exp_table.py computes."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
RUNTIME = HERE.parent


def test_checked_in_table_is_the_computed_one() -> None:
    computed = subprocess.run([sys.executable, str(RUNTIME / "exp_table.py")], check=True,
                              capture_output=True, text=True).stdout
    assert computed == (RUNTIME / "exp_lanes_table.inc").read_text(encoding="ascii")


def test_entries_are_tail_and_shifted_scale() -> None:
    sys.path.insert(0, str(RUNTIME))
    import exp_table  # noqa: E402
    entries = exp_table.table()
    assert len(entries) == 256
    # k = 0: no tail, scale 1.
    assert entries[0] == 0 and entries[1] == 0x3ff0000000000000
    # k = 64: H = sqrt(2) rounded, stored less 64 << 45.
    assert entries[129] == 0x3ff6a09e667f3bcd - (64 << 45)
