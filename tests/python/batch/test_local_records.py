"""What a batch keeps of its runs: the journal, the run records, the ids'
folders, results.csv's cells, --keep on a folder done before, the progress."""
import csv
import io
import json
import re

from batch_support import batch, results, write_inventory
from windload.batch import progress as progress_module
from windload.batch.progress import Progress
from windload.batch.state.record import COLUMNS, BuildingResult, EventLoads


def row(id: str, stories: int = 2, **change) -> dict:
    values = {"id": id, "stories": str(stories), "height": str(4 * stories), "width": "9",
              "units": "m", "windSpeed": "100", "dragCoefficient": "1.3", "sam": ""}
    return dict(values, **change)


def last_run(out):
    return json.loads((out / "journal" / "local.json").read_text())


def test_repeated_ids_refuse_the_inventory(tmp_path, programs):
    """Two rows with one id used to run both into one folder and report one building's
    loads twice with status 0."""
    rows = [row("A", 3), row("B"), row("A", 10), row("C"), row("B"), row("B")]
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    done = batch(programs, "run", str(inventory), "--out", str(out))
    assert done.returncode == 2, done.stderr
    assert "'A' (line 2, line 4)" in done.stderr
    assert "'B' (line 3, line 6, line 7)" in done.stderr and "'C'" not in done.stderr
    assert not out.exists()


def test_an_id_ending_in_partial_keeps_its_folder(tmp_path, programs):
    """Building A's unfinished folder was A.partial, the very folder of a building
    with that id, which A's start deleted on every run."""
    inventory = write_inventory(tmp_path / "inv", [row("A.partial"), row("A")])
    out = tmp_path / "out"
    assert batch(programs, "run", str(inventory), "--out", str(out), "-j", "1").returncode == 0
    for id in ("A.partial", "A"):
        assert (out / "buildings" / id / "EVENT.json").is_file(), id
    assert batch(programs, "run", str(inventory), "--out", str(out), "-j", "1").returncode == 0
    assert last_run(out)["ran"] == 0


def test_a_damaged_journal_costs_only_its_damaged_lines(tmp_path, programs):
    """A cut-off last line swallowed the next run's first record; lines that are not
    records ([], null, no id, wrong types) and stray files in journal/ raised
    TypeError or KeyError."""
    inventory = str(write_inventory(tmp_path / "inv", [row("a"), row("b"), row("c")]))
    out = tmp_path / "out"
    assert batch(programs, "run", inventory, "--out", str(out), "-j", "1").returncode == 0
    journal = out / "journal" / "local.jsonl"
    lines = journal.read_bytes().splitlines(keepends=True)
    assert len(lines) == 3
    damaged = [b"[]\n", b"null\n", b'{"status": "ok"}\n', lines[1].replace(b'"seconds": ',
               b'"seconds": "soon", "x": '), lines[0], lines[2][:-50]]
    journal.write_bytes(b"".join(damaged))
    (out / "journal" / "zzz.json").write_text("[1, 2]")
    (out / "journal" / "stray.jsonl").write_bytes(b"\xff\xfe not json\n")

    done = batch(programs, "run", inventory, "--out", str(out), "-j", "1")
    assert done.returncode == 0, done.stderr
    for place in ("local.jsonl line 1", "local.jsonl line 2", "local.jsonl line 3",
                  "local.jsonl line 4", "local.jsonl line 6: cut off", "stray.jsonl line 1"):
        assert place in done.stderr, place
    assert last_run(out)["ran"] == 2          # b and c, whose lines were damaged
    # The records of that run start on lines of their own: a third run finds all done.
    assert journal.read_bytes().endswith(b"\n")
    done = batch(programs, "run", inventory, "--out", str(out), "-j", "1")
    assert done.returncode == 0 and last_run(out)["ran"] == 0, done.stderr
    done = batch(programs, "collect", str(out))
    assert done.returncode == 0 and "zzz.json: not a record of a run" in done.stderr
    assert [r["status"] for r in results(out)] == ["ok"] * 3


def test_lowering_keep_frees_files_and_stale_figures_go(tmp_path, programs):
    """A later run with a lower --keep left every EVENT file in place; the failure
    chart of a fixed failure stayed beside the summary."""
    rows = [row("a"), row("b"), row("bad", stories=0)]
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    assert batch(programs, "run", str(inventory), "--out", str(out)).returncode == 1
    assert (out / "failures_by_cause.png").exists()
    rows[2] = row("bad")
    write_inventory(tmp_path / "inv", rows)
    done = batch(programs, "run", str(inventory), "--out", str(out), "--keep", "edp")
    assert done.returncode == 0, done.stderr
    assert not (out / "failures_by_cause.png").exists()
    assert last_run(out)["ran"] == 1
    assert not list((out / "buildings").rglob("EVENT.json"))
    assert batch(programs, "run", str(inventory), "--out", str(out), "--keep",
                 "none").returncode == 0
    assert last_run(out)["ran"] == 0 and not list((out / "buildings").iterdir())


def test_every_run_is_recorded_and_timed(tmp_path, programs):
    """batch.json listed only the last run, and the summary's wall time was the last
    run's alone."""
    inventory = write_inventory(tmp_path / "inv", [row("a"), row("b")])
    out = tmp_path / "out"
    assert batch(programs, "run", str(inventory), "--out", str(out)).returncode == 0
    assert batch(programs, "run", str(inventory), "--out", str(out), "--force").returncode == 0
    # Nothing left to run: the counts are the slice's, and no rate is made up.
    done = batch(programs, "run", str(inventory), "--out", str(out))
    assert done.returncode == 0
    final = done.stderr.strip().splitlines()[-1]
    assert final == "wind_batch: 2/2 buildings (2 done before), 0 failed, nothing to run"
    runs = json.loads((out / "batch.json").read_text())["runs"]
    assert [r["ran"] for r in runs] == [2, 2, 0]
    assert all(r["seconds"] > 0 for r in runs)
    summary = (out / "summary.md").read_text()
    wall = float(re.search(r"wall time of the batch: ([\d.]+) s", summary)[1])
    assert abs(wall - sum(r["seconds"] for r in runs)) <= 0.05 + 1e-9


def test_refused_rows_do_not_count_in_the_rate(monkeypatch, capsys):
    """Rows refused while reading the inventory finish at once and made the first
    rates thousands of buildings per second."""
    clock = [100.0]
    monkeypatch.setattr(progress_module.time, "monotonic", lambda: clock[0])
    progress = Progress(total=10, done=2)
    refused = BuildingResult("x").fail("missing value", "x: missing value")
    for _ in range(3):
        progress.done(refused, ran=False)
    clock[0] = 104.0
    progress.done(BuildingResult("y").succeed())
    progress.line()
    assert capsys.readouterr().err.splitlines()[-1] == (
        "wind_batch: 6/10 buildings (2 done before), 3 failed, 0.2 buildings/s, 16 s left")


def test_records_read_back_from_their_journal_line_and_csv_rows():
    """Ids and messages that a spreadsheet takes as formulas (=, +, -, @, a leading
    quote) were written as they are; every value reads back unchanged, and a plain
    number stays a number."""
    records = []
    for n, id in enumerate(["=HYPERLINK(\"http://x\")", "+1", "-2+3", "@sum", "'quoted",
                            "\tx", "plain", "-2.5"]):
        record = BuildingResult(id, key="k", stories=3, story_height_in=118.1,
                                event_bytes=1000 + n, event_sha256="ab" * 32, seconds=0.25,
                                finished=1.5 + n)
        if n % 2:
            record.fail("Ventrix: x", f"{id}: Ventrix status -9", exit_status=-9)
        else:
            record.rows = [EventLoads(1, 1.5, 0.1, -2.0, 3e-300, -0.0, 7.0),
                           EventLoads(3, 2.5, 0.2, 2.0, 3.0, -1e-5, 8.0)]
            record.succeed()
        records.append(record)
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(COLUMNS)
    for record in records:
        writer.writerows(record.cells(COLUMNS))
    rows = list(csv.DictReader(io.StringIO(text.getvalue())))
    for cell in (r[name] for r in rows for name in ("id", "message")):
        assert cell == "-2.5" or not cell.startswith(("=", "+", "-", "@", "\t")), cell
    for record in records:
        assert BuildingResult.from_line(record.to_line()) == record
        mine = [r for r in rows if BuildingResult.from_rows([r]).id == record.id]
        shown = BuildingResult.from_rows(mine)
        assert (shown.id, shown.message, shown.exit_status, shown.rows) == \
            (record.id, record.message, record.exit_status, record.rows)


def test_a_studys_table_neutralises_formula_ids_too():
    """study.csv wrote an id such as =HYPERLINK(...) as a live formula."""
    from windload.batch.study.table import PeakStatistics, Spread
    spread = Spread(1.5, None, 1.0, 1.5, 2.0)
    peaks = PeakStatistics("=HYPERLINK(\"x\")", 1, "C", 1, *[spread] * 8, 3.0, None, None,
                           extra={"note": "=1+1"})
    row = peaks.to_row()
    assert row["id"] == "'=HYPERLINK(\"x\")" and row["note"] == "'=1+1"
