"""--help of the tools loads only what the command line needs: numpy alone
took 71 ms of the 150-180 ms that wind_batch --help took."""
import subprocess
import sys

import pytest

HEAVY = ("numpy", "matplotlib", "scipy")
PROBE = """
import runpy, sys
sys.argv = [{name!r}, *{arguments!r}]
try:
    runpy.run_module({module!r}, run_name="__main__")
except SystemExit as end:
    assert end.code == 0, end.code
print(sorted(m for m in {heavy!r} if m in sys.modules))
"""


@pytest.mark.parametrize("name, module, arguments", [
    ("wind_batch", "windload.batch", ["--help"]),
    ("wind_batch", "windload.batch", ["run", "--help"]),
    ("wind_batch", "windload.batch", ["submit", "--help"]),
    ("wind_report", "windload.report", ["--help"]),
])
def test_help_imports_nothing_heavy(name, module, arguments):
    probe = PROBE.format(name=name, module=module, arguments=arguments, heavy=HEAVY)
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "[]", done.stdout[-500:]
