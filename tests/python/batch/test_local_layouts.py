"""The same inventory with 1 and 4 workers and as 3 shards plus collect gives
the same results and the same files."""
import json

from batch_support import batch, building_files, inventory_rows, results, write_inventory


def test_workers_and_shards_give_identical_results(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", inventory_rows()))
    one = tmp_path / "one"
    assert batch(programs, "run", inventory, "--out", str(one), "-j", "1").returncode == 1
    four = tmp_path / "four"
    assert batch(programs, "run", inventory, "--out", str(four), "-j", "4").returncode == 1
    shards = tmp_path / "shards"
    for i in range(3):
        done = batch(programs, "run", inventory, "--out", str(shards), "--shard", f"{i}/3")
        assert done.returncode == 1, done.stderr
        assert not (shards / "results.csv").exists()
    assert batch(programs, "collect", str(shards)).returncode == 1
    for other in (four, shards):
        assert results(other) == results(one)
        assert building_files(other) == building_files(one)
    assert len(list((shards / "journal").glob("shard-*-of-3.jsonl"))) == 3


def test_collect_names_a_shard_that_did_not_run(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", inventory_rows(9)))
    out = tmp_path / "out"
    for i in (0, 2):
        batch(programs, "run", inventory, "--out", str(out), "--shard", f"{i}/3")
    assert batch(programs, "collect", str(out)).returncode == 1
    missing = [r for r in results(out) if "no result" in r["message"]]
    assert [r["id"] for r in missing] == ["b04", "b05", "b06"]


def test_collect_after_an_edited_inventory_and_a_new_shard_count(tmp_path, programs):
    """After an edited row and a new shard count, collect refused for good
    ("the runs used different inventories") and nothing said what to do."""
    rows = inventory_rows(9)
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    for i in range(3):
        batch(programs, "run", str(inventory), "--out", str(out), "--shard", f"{i}/3")
    rows[6]["windSpeed"] = "140"                   # b07
    write_inventory(tmp_path / "inv", rows)
    for i in range(2):
        batch(programs, "run", str(inventory), "--out", str(out), "--shard", f"{i}/2")
    done = batch(programs, "collect", str(out))
    assert done.returncode == 1, done.stderr
    assert "retired the records of 3 run(s)" in done.stderr
    # The broken rows b04 and b09 fail again; b07 is redone; the other 6 are kept.
    assert "6 results kept from earlier runs, 3 from the runs since, 0 without" in done.stderr
    assert sorted(p.name.split(".")[0] for p in (out / "journal" / "retired").iterdir()) == \
        [f"shard-{i}-of-3" for i in range(3)]
    fresh = tmp_path / "fresh"
    assert batch(programs, "run", str(inventory), "--out", str(fresh)).returncode == 1
    assert results(out) == results(fresh)
    assert building_files(out) == building_files(fresh)
    ran = [json.loads((out / "journal" / f"shard-{i}-of-2.json").read_text())["ran"]
           for i in range(2)]
    assert sum(ran) == 3                           # b07 and the broken rows

