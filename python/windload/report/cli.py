"""Command line of wind_report.

Validation report of a stochastic wind EVENT file against the wind model:
reads the building file and the EVENT file it produced, computes per floor
and for the whole building the realised force statistics, spectra and
coherence beside the model's targets, and writes DIR/summary.md,
DIR/summary.json and figures. With --check the exit status is 1 when a
statistic strays further from its target than the sampling error of one
record allows; inputs it cannot judge, a report it cannot write and faults
of its own give 2.
"""
import argparse
import pathlib
import sys
import time
import traceback

import windload.files

FORMATS = ("png", "svg", "pdf")
# Realisations behind the model's expected peak: its 95 % interval is then
# about ±0.08 in the peak factor, a quarter of its gap to Davenport's formula.
DEFAULT_REALISATIONS = 100
OUT_OF_BOUNDS = 1
ERROR = 2


def realisation_count(text):
    """Realisation r has seed r: no more of them than there are seeds."""
    from windload.seeds import LAST_SEED
    if not (text.isascii() and text.isdigit()):
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number")
    count = int(text)
    if count == 1:
        raise argparse.ArgumentTypeError(f"{count}: give 0 or 2 and more")
    if count > LAST_SEED:
        raise argparse.ArgumentTypeError(f"{count}: realisation r takes seed r, and the "
                                         f"seeds end at {LAST_SEED}")
    return count


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="wind_report", description=__doc__.split("\n\n")[1])
    parser.add_argument("--filenameBIM", required=True, help="building file given to the generator")
    parser.add_argument("--filenameEVENT", required=True, help="EVENT file it wrote")
    parser.add_argument("--output", required=True, help="folder for the summary and the figures")
    parser.add_argument("--getRV", action="store_true",
                        help="the generator ran with --getRV (100 mph, drag 1)")
    parser.add_argument("--check", action="store_true",
                        help="exit with status 1 when a statistic is out of its bounds "
                             "(2 whatever --check: inputs it cannot judge, or a fault)")
    parser.add_argument("--units", choices=("building", "si"), default="building",
                        help="the building's length unit with kips (default), or SI "
                             "(m, kN, kPa)")
    parser.add_argument("--no-figures", action="store_true",
                        help="statistics and the check only: draw nothing")
    parser.add_argument("--format", choices=FORMATS, default="png",
                        help="file format of the figures (default png)")
    parser.add_argument("--realisations", type=realisation_count,
                        default=DEFAULT_REALISATIONS, metavar="R",
                        help="realisations of the building behind the model's expected peak "
                             f"(default {DEFAULT_REALISATIONS}; 0: Davenport's formula "
                             "alone)")
    parser.add_argument("--response", action="store_true",
                        help="the building's response (top displacement and acceleration) "
                             "against random-vibration theory")
    parser.add_argument("--period", type=float, metavar="S",
                        help="--response: first-mode period, s (default GeneralInformation's "
                             "fundamentalPeriod, else H^0.8 / 22.2, H in ft)")
    parser.add_argument("--damping", type=float, metavar="Z",
                        help="--response: ratio of critical damping (default "
                             "GeneralInformation's dampingRatio, else 0.01)")
    parser.add_argument("--floor-mass", type=float, metavar="KG",
                        help="--response: mass of every floor, kg (default "
                             "GeneralInformation's floorMass, else 100 psf of a square plan)")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {windload.__version__}")
    return parser.parse_args(argv)


# Elsewhere than on a terminal, a line of progress at most this often.
PROGRESS_SECONDS = 5.0


def progress(event, what, elsewhere=True):
    """Progress of `what` (figure, realisation) on standard error: kept on
    one line on a terminal, elsewhere a line every PROGRESS_SECONDS (work
    done sooner says nothing), or nothing with `elsewhere` false (work of
    seconds, whose lines a caller's log does without)."""
    if not sys.stderr.isatty() and not elsewhere:
        return None
    if sys.stderr.isatty():
        def show(done, total):
            end = "\n" if done == total else ""
            print(f"\rwind_report: event {event}: {what} {done} of {total}", end=end,
                  file=sys.stderr, flush=True)
        return show
    last = [time.monotonic()]

    def log(done, total):
        if time.monotonic() - last[0] >= PROGRESS_SECONDS:
            last[0] = time.monotonic()
            print(f"wind_report: event {event}: {what} {done} of {total}", file=sys.stderr,
                  flush=True)
    return log


def event_peaks(a, building, count):
    """The model's peaks of the event of Analysis `a`, or why there are none."""
    from . import peaks
    if count == 0:
        return "--realisations 0 was given"
    if count > DEFAULT_REALISATIONS:
        print(f"wind_report: event {a.event.position}: the model's expected peak from {count} "
              f"realisations of the building (seeds 1 to {count}), one at a time "
              f"(--realisations 0 leaves it out)", file=sys.stderr, flush=True)
    found = peaks.model_peaks(a, building, count, progress(a.event.position, "realisation"))
    return peaks.UNAVAILABLE if found is None else found


def response_model(args, run):
    """The building model of --response with the inputs it was made from, or
    None without --response; InputError for inputs the model refuses."""
    from windload.files.eventfile import InputError

    from . import building_response
    given = {"period": args.period, "damping": args.damping, "floor_mass": args.floor_mass}
    if not args.response:
        named = [building_response.OPTIONS[k] for k, v in given.items() if v is not None]
        if named:
            raise InputError(f"{', '.join(named)} set the building model of --response, "
                             "which was not given")
        return None
    inputs = building_response.model_inputs(run.information, given)
    return building_response.building_model(run.building, inputs), inputs


def event_response(a, found, count):
    """The response section of the event of Analysis `a`, or None without --response."""
    if found is None:
        return None
    from . import building_response
    return building_response.building_response(a, *found, count,
                                               progress(a.event.position, "response"))


def own_frame(err):
    """The innermost frame of the traceback inside this package, where a fault is ours."""
    frames = traceback.extract_tb(err.__traceback__)
    package = str(pathlib.Path(__file__).resolve().parents[1])
    ours = [f for f in frames if str(pathlib.Path(f.filename).resolve()).startswith(package)]
    return (ours or frames)[-1]


def main(argv=None):
    """Run wind_report with `argv` (default sys.argv[1:]); returns the exit
    status: 0 done, 1 (--check only) a statistic out of its bounds, 2 the
    inputs cannot be judged, the report cannot be written or wind_report
    itself failed."""
    args = parse_args(argv)
    for stream in (sys.stdout, sys.stderr):
        # a file name the terminal cannot show must not end the run
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    from windload.files.eventfile import InputError
    try:
        return report(args)
    except InputError as err:
        print(f"wind_report: error: {err}", file=sys.stderr)
    except OSError as err:
        print(f"wind_report: error: cannot write the report in '{args.output}': "
              f"{err.strerror or err}", file=sys.stderr)
    except Exception as err:  # noqa: BLE001  (any fault must end in status 2, not 1)
        place = own_frame(err)
        print(f"wind_report: error: internal fault, please report it with the two input "
              f"files: {type(err).__name__}: {err} ({pathlib.Path(place.filename).name} "
              f"line {place.lineno})", file=sys.stderr)
    return ERROR


def report(args):
    # numpy and the analysis load only once the arguments are good, and
    # matplotlib only when figures are drawn.
    from windload.files.eventfile import InputError
    from windload.files.units import unit_system

    from . import diagnosis, markdown, summary
    from .analysis import analyse
    from .bounds import FALSE_ALARM, check
    from .inputs import load_event
    from .scale import Scale
    run = load_event(args.filenameBIM, args.filenameEVENT, args.getRV)
    found = response_model(args, run)
    analyses = [analyse(event, run.building) for event in run.events]
    model_peaks = [event_peaks(a, run.building, args.realisations) for a in analyses]
    responses = [event_response(a, found, args.realisations) for a in analyses]
    output = pathlib.Path(args.output)
    try:
        output.mkdir(parents=True, exist_ok=True)
    except OSError as err:
        raise InputError(f"cannot make output folder '{args.output}': {err.strerror}") from None
    for position, reason in run.skipped:
        print(f"wind_report: event {position} skipped: {reason}")
    scale = Scale(unit_system(args.units, run.building.length_unit))
    verdict = check(analyses)
    findings = diagnosis.diagnose(verdict, analyses, scale)
    title = pathlib.Path(args.filenameBIM).name
    if args.no_figures:
        names = [{} for _ in analyses]
    else:
        from . import figures
        names = [figures.draw(a, verdict.tail, output, scale, title, args.format,
                              progress(a.event.position, "figure", elsewhere=False))
                 for a in analyses]
    inputs = (args.filenameBIM, args.filenameEVENT)
    summary.write_json(output / "summary.json", run, analyses, names, model_peaks, responses,
                       verdict, findings, scale, args.getRV)
    markdown.write_markdown(output / "summary.md", run, analyses, names, model_peaks, responses,
                            verdict, findings, scale, args.getRV, inputs)
    for found in findings:
        for line in found.lines:
            print(f"wind_report: FAIL event {found.event}: {line}")
        for cause in found.causes:
            print(f"wind_report: likely cause (event {found.event}): {cause}")
    print(f"wind_report: {len(verdict.failures)} of {len(verdict.tests)} tests outside their "
          f"bounds (false-alarm probability {FALSE_ALARM:g}); report in {output}")
    return OUT_OF_BOUNDS if args.check and verdict.failures else 0


if __name__ == "__main__":
    sys.exit(main())
