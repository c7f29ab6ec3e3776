"""The same inventory with 1 and 4 workers and as 3 shards plus collect gives
the same results and the same files."""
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
