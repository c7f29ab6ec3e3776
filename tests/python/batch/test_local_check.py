"""`wind_batch check` refuses exactly what `run` fails before simulating, and
the implausible values it warns about are printed by run and listed in the
summary."""
from batch_support import batch, results

HEADER = "id,stories,height,width,units,windSpeed,dragCoefficient\n"
ROWS = {
    "fine": "3,10,20,m,100,1.3",
    "tall": "2,20000,20,m,100,1.3",      # 10 km stories: all-zero forces, status 0
    "none": "0,10,20,m,100,1.3",
    "fur": "2,10,20,furlong,100,1.3",
    "odd": "2,8,1,m,10,4",
    "text": "2,x,1,m,10,4",
    "many": "400000,10,20,m,100,1.3",
}
REFUSED = {
    "none": "Invalid numFloors must be greater than 0 (stories 0)",
    "fur": "Unknown length unit!!! (units furlong)",
    "text": "column 'height' holds 'x', not a number",
    "many": "Invalid numFloors must not be greater than 357913 (stories 400000)",
}
WARNINGS = [
    "tall: story height 1e+04 m is outside 2-8 m",
    "odd: width 1 m is outside 2-200 m",
    "odd: wind speed 10 mph is outside 40-250 mph",
    "odd: drag coefficient 4 is outside 0.5-3",
]


def test_check_refuses_what_run_fails_and_warns_as_run_does(tmp_path, programs):
    """Implausible buildings passed unremarked, as ok rows of meaningless loads."""
    inventory = tmp_path / "inventory.csv"
    inventory.write_text(HEADER + "".join(f"{i},{row}\n" for i, row in ROWS.items()))
    checked = batch(programs, "check", str(inventory))
    assert checked.returncode == 1, checked.stderr
    lines = checked.stdout.splitlines()
    refused = {line.split(": ")[1]: line for line in lines if line.startswith("refused: ")}
    assert sorted(refused) == sorted(REFUSED)
    for name, text in REFUSED.items():
        assert refused[name].endswith(text), refused[name]
    assert [line for line in lines if line.startswith("warning: ")] == \
        [f"warning: {w}" for w in WARNINGS]
    assert lines[-1].endswith("7 buildings in inventory.csv: 3 would run, 4 refused, "
                              "4 implausible values")
    assert list(tmp_path.iterdir()) == [inventory]

    out = tmp_path / "out"
    done = batch(programs, "run", str(inventory), "--out", str(out), "-j", "2")
    assert done.returncode == 1, done.stderr
    for row in results(out):
        assert (row["status"] == "failed") == (row["id"] in REFUSED), row
        if row["id"] in REFUSED:
            assert row["message"].endswith(REFUSED[row["id"]]), row["message"]
    for warning in WARNINGS:
        assert f"wind_batch: warning: {warning}" in done.stderr
    summary = (out / "summary.md").read_text()
    assert all(f"- {w}" in summary for w in WARNINGS), summary


def test_check_status_for_a_clean_and_an_unusable_inventory(tmp_path, programs):
    clean = tmp_path / "clean.csv"
    clean.write_text(HEADER + f"fine,{ROWS['fine']}\n")
    unusable = tmp_path / "unusable.csv"
    unusable.write_text("id,stories\nfine,3\n")
    for path, status in ((clean, 0), (unusable, 2)):
        done = batch(programs, "check", str(path))
        assert done.returncode == status, done.stdout + done.stderr
