"""Reading inventories as users hand them over: spreadsheet exports, cells
that only look like numbers, and folders holding files that are not BIM files."""
import contextlib
import json
import os
import signal

import pytest

from windload.batch.inventory.read import MAX_BIM_BYTES, InventoryError, read_inventory

HEADER = "id,stories,height,width,units,windSpeed,dragCoefficient"
STOCHASTIC = "StochasticWindInput-KwonKareem2006"


@contextlib.contextmanager
def no_hang(seconds=30):
    """Turns a read that blocks for ever into a failure."""
    def stuck(signum, frame):
        raise AssertionError("reading the inventory blocked")
    previous = signal.signal(signal.SIGALRM, stuck)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def read_csv_text(tmp_path, data: bytes):
    path = tmp_path / "inventory.csv"
    path.write_bytes(data)
    return read_inventory(path).buildings


def test_spreadsheet_export_reads_as_the_plain_file(tmp_path):
    """A byte order mark, spaces after the header's commas and CRLF were refused."""
    plain = read_csv_text(tmp_path, f"{HEADER}\nA,3,30,20,ft,90,1.3\n".encode())
    header = ", ".join(HEADER.split(","))
    exported = read_csv_text(tmp_path, ("\ufeff" + f"{header}\r\nA, 3, 30,20,ft,90,1.3\r\n")
                             .encode("utf-8"))
    assert [b.error for b in exported] == [None]
    assert exported[0].bim == plain[0].bim and exported[0].id == "A"


@pytest.mark.parametrize("column, text, refusal", [
    ("height", "1_0", "not a number"),            # Python's float reads 10
    ("height", "\uff15", "not a number"),         # a full-width 5
    ("windSpeed", "\u0663", "not a number"),      # an Arabic-Indic 3
    ("height", "1e400", "not a finite number"),
    ("height", "9" * 400, "not a whole number within 64 bits"),      # overflowed working out the story height
    ("width", "+5", "not a number"),
    ("stories", "3.0", "not an integer literal"),
    ("stories", str(2 ** 64), "not a whole number within 64 bits"),  # the programs' parser failed on it
])
def test_cells_that_are_not_json_numbers_fail_their_row(tmp_path, column, text, refusal):
    values = dict(zip(HEADER.split(","), "A,3,30,20,ft,90,1.3".split(",")), **{column: text})
    [building] = read_csv_text(tmp_path, f"{HEADER}\n{','.join(values.values())}\n".encode())
    assert building.error == f"A: column '{column}' holds '{text}', {refusal}"


def test_numbers_keep_the_json_type_they_spell(tmp_path):
    [building] = read_csv_text(tmp_path, f"{HEADER}\nA,3,-0.5,2E3,m,1e2,0\n".encode())
    info = json.loads(building.bim)["GeneralInformation"]
    assert (info["height"], info["width"], info["stories"]) == (-0.5, 2000.0, 3)
    assert type(info["stories"]) is int


def test_an_id_too_long_for_a_folder_fails_its_row(tmp_path):
    """A 250-byte id made the worker die on its folder's name."""
    [long, short] = read_csv_text(tmp_path, f"{HEADER}\n{'x' * 250},2,8,10,m,100,1.3\n"
                                            f"b,2,8,10,m,100,1.3\n".encode())
    assert "250 bytes long" in long.error and short.error is None


def test_folder_entries_that_are_not_bim_files_fail_alone(tmp_path):
    folder = tmp_path / "bims"
    folder.mkdir()
    good = {"GeneralInformation": {"units": {"length": "m"}, "height": 6, "width": 5,
                                   "stories": 2},
            "Events": [{"type": STOCHASTIC, "windSpeed": 90, "dragCoefficient": 1.3}]}
    (folder / "good.json").write_text(json.dumps(good))
    os.mkfifo(folder / "fifo.json")                      # blocked the read for ever
    os.symlink("/dev/zero", folder / "zero.json")        # ate all memory
    with open(folder / "huge.json", "wb") as stream:     # read 2 GB to refuse it
        stream.truncate(2 << 30)
    (folder / "noise.json").write_bytes(b"x" * 1000)
    tall = json.dumps(good).replace('"height": 6', '"height": ' + "9" * 400)
    (folder / "tall.json").write_text(tall)              # OverflowError ended the batch
    (folder / "surrogate.json").write_text(json.dumps(good).replace('"m"', '"\\ud800"'))
    (folder / "dir.json").mkdir()
    os.close(os.open(os.fsencode(folder) + b"/\xff.json", os.O_CREAT | os.O_WRONLY))
    with no_hang():
        buildings = {b.id: b for b in read_inventory(folder).buildings}
    assert buildings.pop("good").error is None
    expected = {
        "fifo": "is a FIFO", "zero": "is a character device", "dir": "is a folder",
        "huge": f"holds {2 << 30} bytes, more than the {MAX_BIM_BYTES}",
        "noise": "not JSON: it does not start with '{'",
        "tall": "does not fit in 64 bits", "surrogate": "lone surrogate",
        "\\xff": "the name is not UTF-8",
    }
    assert sorted(buildings) == sorted(expected)
    for name, text in expected.items():
        assert text in buildings[name].error, buildings[name].error
        buildings[name].error.encode("utf-8")            # printable and journalled


def test_an_inventory_that_is_no_file_is_refused_without_reading(tmp_path):
    fifo = tmp_path / "inventory.csv"
    os.mkfifo(fifo)
    with no_hang(), pytest.raises(InventoryError, match="is a FIFO"):
        read_inventory(fifo)
