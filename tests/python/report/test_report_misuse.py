"""wind_report under misuse: more realisations than it can or should do quietly."""
import subprocess

import pytest

from report_support import building, write_json
from support import needs_bindings, WIND_REPORT


@pytest.mark.parametrize("count, said", [
    ("2147483647", "the seeds end at 2147483646"),
    ("٣", "'٣' is not a whole number"),      # int() reads it as 3
    ("1", "give 0 or 2 and more"),
])
def test_realisations_that_cannot_be_honoured_are_refused(count, said, tmp_path):
    done = subprocess.run([*WIND_REPORT, "--filenameBIM", "b", "--filenameEVENT", "e",
                           "--output", str(tmp_path), "--realisations", count],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and said in done.stderr, done.stderr


@needs_bindings
def test_many_realisations_are_announced_and_show_progress_off_a_terminal(generate, tmp_path):
    """A million realisations ran for minutes without a word."""
    bim_path, event_path = generate(building("m", 10, 10, 1))
    command = [*WIND_REPORT, "--filenameBIM", str(bim_path), "--filenameEVENT",
               str(event_path), "--output", str(tmp_path / "out"), "--no-figures",
               "--realisations", "1000000"]
    with subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                          text=True) as running:
        try:
            announced = running.stderr.readline()
            progressed = running.stderr.readline()
        finally:
            running.kill()
    assert announced.startswith("wind_report: event 1: the model's expected peak from "
                                "1000000 realisations"), announced
    assert progressed.startswith("wind_report: event 1: realisation "), progressed
    assert progressed.rstrip().endswith(" of 1000000")
