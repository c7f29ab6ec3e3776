"""Inventories: broken rows fail alone and by name, the rest equal direct runs."""
import json
import shutil

from batch_support import (BROKEN, SAM, batch, bim_of_row, direct_run, inventory_rows, results,
                           write_inventory)
from programs import STOCHASTIC


def test_broken_rows_fail_alone_and_the_rest_equal_direct_runs(tmp_path, programs):
    rows = inventory_rows()
    inventory = write_inventory(tmp_path / "inv", rows)
    done = batch(programs, "run", str(inventory), "--out", str(tmp_path / "out"), "-j", "4")
    assert done.returncode == 1, done.stderr
    by_id = {row["id"]: row for row in results(tmp_path / "out")}
    assert list(by_id) == [row["id"] for row in rows]
    for row in rows:
        result = by_id[row["id"]]
        if row["id"] in BROKEN:
            cause = BROKEN[row["id"]][1]
            assert result["status"] == "failed"
            assert result["message"].startswith(f"{row['id']}: ") and cause in result["message"]
            changed = next(iter(BROKEN[row["id"]][0].items()))
            assert changed[0] in result["message"] and changed[1] in result["message"]
            assert f"{row['id']}: " in done.stderr and cause in done.stderr
            continue
        sam = inventory.parent / row["sam"] if row["sam"] else None
        reference = direct_run(programs, bim_of_row(row), tmp_path / "direct" / row["id"], sam)
        assert result["status"] == "ok", result
        folder = tmp_path / "out" / "buildings" / row["id"]
        for name, data in reference.items():
            assert (folder / name).read_bytes() == data, (row["id"], name)
        assert ("EDP.json" in reference) == bool(row["sam"])
        assert result["event_bytes"] == str(len(reference["EVENT.json"]))
    # Guards against an unknown length unit taken as inches: Ventrix itself
    # refuses the furlong row, as the batch does.
    furlong = next(row for row in rows if row["units"] == "furlong")
    assert direct_run(programs, bim_of_row(furlong), tmp_path / "direct" / furlong["id"]) is None
    summary = (tmp_path / "out" / "summary.md").read_text()
    assert "failed: " in summary and "b09: Ventrix status 255" in summary
    provenance = json.loads((tmp_path / "out" / "batch.json").read_text())
    assert provenance["programs"]["Ventrix"]["sha256"] and provenance["ended"]
    assert len(provenance["inventory"]["sha256"]) == 64


def test_folder_of_bim_files(tmp_path, programs):
    folder = tmp_path / "bims"
    folder.mkdir()
    two = {"GeneralInformation": {"units": {"length": "m"}, "height": 12, "width": 9,
                                  "stories": 3},
           "Events": [{"type": STOCHASTIC, "windSpeed": 95, "exposureCategory": "C",
                       "dragCoefficient": 1.2, "seed": 1},
                      {"type": "Other", "data": [1, 2, {"x": "]}"}]},
                      {"type": STOCHASTIC, "windSpeed": 120, "exposureCategory": "C",
                       "dragCoefficient": 1.4, "seed": 1}]}
    (folder / "tower.json").write_text(json.dumps(two))
    shutil.copy(SAM, folder / "tower.sam.json")
    (folder / "broken.json").write_text("{not json")
    (folder / "nowind.json").write_text(json.dumps({"Events": [{"type": "Other"}]}))
    done = batch(programs, "run", str(folder), "--out", str(tmp_path / "out"), "-j", "2")
    assert done.returncode == 1, done.stderr
    rows = results(tmp_path / "out")
    assert [(r["id"], r["event"], r["status"]) for r in rows] == [
        ("broken", "", "failed"), ("nowind", "", "failed"),
        ("tower", "1", "ok"), ("tower", "3", "ok")]
    assert "not JSON" in rows[0]["message"] and STOCHASTIC in rows[1]["message"]
    reference = direct_run(programs, two, tmp_path / "direct", folder / "tower.sam.json")
    out = tmp_path / "out" / "buildings" / "tower"
    assert (out / "BIM.json").read_bytes() == (folder / "tower.json").read_bytes()
    assert (out / "EVENT.json").read_bytes() == reference["EVENT.json"]
    assert (out / "EDP.json").read_bytes() == reference["EDP.json"]
    assert rows[2]["peak_base_shear_kips"] != rows[3]["peak_base_shear_kips"]


def test_keep_edp_and_none(tmp_path, programs):
    rows = [r for r in inventory_rows(12) if r["id"] not in BROKEN]
    inventory = write_inventory(tmp_path / "inv", rows)
    full = tmp_path / "all"
    assert batch(programs, "run", str(inventory), "--out", str(full)).returncode == 0
    for keep in ("edp", "none"):
        out = tmp_path / keep
        done = batch(programs, "run", str(inventory), "--out", str(out), "--keep", keep)
        assert done.returncode == 0, done.stderr
        assert results(out) == results(full)
        left = sorted(p.name for p in (out / "buildings").rglob("*") if p.is_file())
        if keep == "none":
            assert left == []
        else:
            assert "EVENT.json" not in left and left.count("EDP.json") == 2


def test_usage_and_inventory_errors_stop_before_the_batch(tmp_path, programs):
    header_only = tmp_path / "bad.csv"
    header_only.write_text("id,stories,height,width,units,windSpeed\nx,1,3,3,m,90\n")
    cases = [
        (["run", str(header_only), "--out", str(tmp_path / "o1")], "dragCoefficient"),
        (["run", str(tmp_path / "absent.csv"), "--out", str(tmp_path / "o2")], "neither"),
        (["run", str(header_only), "--out", str(tmp_path / "o3"), "--shard", "3/3"], "I/N"),
        (["collect", str(tmp_path / "nothing")], "no run"),
    ]
    for arguments, text in cases:
        done = batch(programs, *arguments)
        assert done.returncode == 2 and text in done.stderr, (arguments, done.stderr)
    assert not (tmp_path / "o1").exists()
    for flag in ("--help", "--version"):
        done = batch(programs, flag)
        assert done.returncode == 0 and "wind_batch" in done.stdout


def test_report_verdict_per_building(tmp_path, programs):
    rows = [r for r in inventory_rows(4) if r["id"] not in BROKEN]
    # Ventrix accepts this wind, the report cannot judge it: once a hang, then "fail".
    rows.append(dict(rows[0], id="still_air", windSpeed="1e-300"))
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    done = batch(programs, "run", str(inventory), "--out", str(out), "--report")
    assert done.returncode == 0, done.stderr
    assert [r["check"] for r in results(out)] == ["pass"] * (len(rows) - 1) + ["error"]
    for row in rows[:-1]:
        report = out / "buildings" / row["id"] / "report"
        assert (report / "summary.md").exists() and not list(report.glob("*.png"))
