"""windload.streams: the building keys of the study's random streams."""

import pytest

from windload import streams


@pytest.mark.parametrize("building_id, key", [
    # SHA-256("") = e3b0c442 98fc1c14 ..., SHA-256("abc") = ba7816bf 8f01cfea ...
    ("", (0x42C4B0E3, 0x141CFC98)),
    ("abc", (0xBF1678BA, 0xEACF018F)),
    # The key the C++ tests pin their first normals for.
    ("B-0001", (0x53633F7A, 0x94C968EB)),
    # UTF-8: "â" is the two bytes c3 a2.
    ("Bâtiment 7", (0x42A3256A, 0xC157B8F6)),
])
def test_building_key(building_id, key):
    assert streams.building_key(building_id) == key


def test_building_key_takes_text_only():
    with pytest.raises(TypeError, match="str"):
        streams.building_key(b"B-0001")

