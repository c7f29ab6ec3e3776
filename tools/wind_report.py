#!/usr/bin/python3
"""Validation report of a stochastic wind EVENT file against the wind model.

Reads the building file and the EVENT file it produced, computes per floor
the realised force statistics, spectra and coherence beside the model's
targets, and writes DIR/summary.md, DIR/summary.json and PNG figures.
With --check the exit status is 1 when a statistic strays further from its
target than the sampling error of one record allows; input errors give 2.
"""
import argparse
import os
import pathlib
import sys


def find_package():
    # Installed, the package lives in ../lib/wind_report beside bin/.
    here = pathlib.Path(os.path.realpath(__file__)).parent
    installed = here.parent / "lib" / "wind_report"
    sys.path.insert(0, str(installed if (installed / "windreport").is_dir() else here))


find_package()

from windreport import figures, summary  # noqa: E402
from windreport.analysis import analyse  # noqa: E402
from windreport.check import FALSE_ALARM, check  # noqa: E402
from windreport.inputs import ReportError, read_run  # noqa: E402


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="wind_report", description=__doc__.splitlines()[0])
    parser.add_argument("--filenameBIM", required=True, help="building file given to the generator")
    parser.add_argument("--filenameEVENT", required=True, help="EVENT file it wrote")
    parser.add_argument("--output", required=True, help="folder for the summary and the figures")
    parser.add_argument("--getRV", action="store_true",
                        help="the generator ran with --getRV (100 mph, drag 1)")
    parser.add_argument("--check", action="store_true",
                        help="exit with status 1 when a statistic is out of its bounds")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    try:
        run = read_run(args.filenameBIM, args.filenameEVENT, args.getRV)
        output = pathlib.Path(args.output)
        output.mkdir(parents=True, exist_ok=True)
    except ReportError as err:
        print(f"wind_report: error: {err}", file=sys.stderr)
        return 2
    except OSError as err:
        print(f"wind_report: error: cannot make output folder '{args.output}': {err.strerror}",
              file=sys.stderr)
        return 2
    for position, reason in run.skipped:
        print(f"wind_report: event {position} skipped: {reason}")
    analyses = [analyse(event, run.building) for event in run.events]
    verdict = check(analyses)
    names = [figures.draw(a, verdict.tail, output) for a in analyses]
    inputs = (args.filenameBIM, args.filenameEVENT)
    summary.write_json(output / "summary.json", run, analyses, names, verdict, FALSE_ALARM,
                       args.getRV)
    summary.write_markdown(output / "summary.md", run, analyses, names, verdict, FALSE_ALARM,
                           args.getRV, inputs)
    for test in verdict.failures:
        print(f"wind_report: FAIL {test.describe()}")
    print(f"wind_report: {len(verdict.failures)} of {len(verdict.tests)} tests outside their "
          f"bounds (false-alarm probability {FALSE_ALARM:g}); report in {output}")
    return 1 if args.check and verdict.failures else 0


if __name__ == "__main__":
    sys.exit(main())
