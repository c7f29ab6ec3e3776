"""windload.simulate against Ventrix, its random stream, and calls from threads at once."""

from __future__ import annotations

import json
import threading

import numpy
import pytest

import windload
from programs import bim
from support import correlation_z, needs_bindings

pytestmark = needs_bindings

# (stories, height, width, unit, wind speed, drag): several unit systems and
# sizes, 13 floors running every width of the factorisation's blocked kernel.
BUILDINGS = [
    (3, 30, 20, "ft", 90, 1.3),
    (13, 52.0, 30.0, "m", 100, 1.3),
    (1, 480, 360, "in", 70.5, 1.0),
    (6, 2400, 1500, "cm", 120, 1.5),
    (4, 16000, 9000, "mm", 110, 1.2),
]


def bits(array):
    return numpy.ascontiguousarray(array).view(numpy.uint64)


@pytest.mark.parametrize("building", BUILDINGS, ids=lambda b: f"{b[0]}{b[3]}")
def test_forces_and_ranges_equal_ventrix(building, ventrix, tmp_path):
    stories, height, width, unit, speed, drag = building
    run = ventrix(bim(stories, height, width, unit, speed, drag), tmp_path)
    assert run.status == 0, run.stderr
    event = json.loads(run.output)["Events"][0]

    result = windload.simulate(stories, height, width, unit, wind_speed=speed,
                               drag_coefficient=drag)

    assert result.forces.shape == (6000, stories) and result.forces.dtype == numpy.float64
    for floor, series in enumerate(event["timeSeries"]):
        # The file's 17 significant digits read back to the same double.
        assert bits(result.forces[:, floor]).tolist() == bits(numpy.array(series["data"])).tolist()
    assert result.pressure_ranges.tolist() == [p["pressure"] for p in event["pressure"]]
    assert result.dt == event["dT"] == 0.1


def test_velocity_and_elevations_belong_to_the_forces():
    # 10 floors of 4 m, 30 m wide: the force is 1.226 U u Cd h w in newtons.
    result = windload.simulate(10, 40, 30, wind_speed=100, drag_coefficient=1.3)
    assert result.velocity.shape == (6000, 10)
    assert numpy.allclose(result.elevations, 4.0 * numpy.arange(1, 11), rtol=1e-12)
    mean_speed = 100 * 0.44704 * 0.65 * (result.elevations / 10) ** (1 / 6.5)
    newtons = result.velocity * (1.226 * mean_speed * 1.3 * 4.0 * 30.0)
    assert numpy.allclose(result.forces * 4448.22, newtons, rtol=1e-12, atol=1e-9)


def test_same_seed_same_bits_whatever_ran_before():
    first = windload.simulate(5, 20, 10, wind_speed=90, drag_coefficient=1.3, seed=7)
    windload.simulate(8, 30, 10, wind_speed=80, drag_coefficient=1.1, seed=8, exposure="B")
    again = windload.simulate(5, 20, 10, wind_speed=90, drag_coefficient=1.3, seed=7)
    assert bits(first.forces).tolist() == bits(again.forces).tolist()
    assert bits(first.velocity).tolist() == bits(again.velocity).tolist()


def test_different_seeds_are_independent():
    # Ten pairs of seeds: each z-score within 4 (two-sided 6e-5 per pair)
    # and their mean square within the 1e-4 bounds of chi-square(10) / 10.
    zs = []
    for seed in range(1, 21, 2):
        a = windload.simulate(3, 30, 20, wind_speed=90, drag_coefficient=1.3, seed=seed)
        b = windload.simulate(3, 30, 20, wind_speed=90, drag_coefficient=1.3, seed=seed + 1)
        r, z = correlation_z(a.velocity[:, 0], b.velocity[:, 0])
        assert abs(z) < 4, (seed, r, z)
        zs.append(z)
    assert 0.13 < numpy.mean(numpy.square(zs)) < 3.6
    # The measure sees a dependence where there is one: a seed with itself.
    same = windload.simulate(3, 30, 20, wind_speed=90, drag_coefficient=1.3, seed=1)
    assert correlation_z(same.velocity[:, 0], same.velocity[:, 0])[1] > 10


def test_each_exposure_of_the_table_gives_its_own_forces_and_others_are_refused():
    base = windload.simulate(4, 40, 20, wind_speed=90, drag_coefficient=1.3)
    for exposure in "ABD":
        other = windload.simulate(4, 40, 20, wind_speed=90, drag_coefficient=1.3,
                                  exposure=exposure)
        assert numpy.isfinite(other.forces).all()
        assert not numpy.array_equal(other.forces, base.forces)
    # Outside the table (upper case only) every force would be NaN: such a
    # category was reported as non-finite forces instead of as the exposure.
    for exposure in ("c", "E", "", "CC", "C\0"):
        with pytest.raises(ValueError, match="^exposure must be A, B, C or D, not ") as raised:
            windload.simulate(4, 40, 20, wind_speed=90, drag_coefficient=1.3, exposure=exposure)
        assert not isinstance(raised.value, windload.InputError)


# Buildings Ventrix rejects, as (stories, height, width, unit, wind speed,
# drag); the messages come from running it on the same building.
REJECTED = {
    "stories_zero": (0, 30, 20, "ft", 90, 1.3),
    "stories_above_limit": (357914, 30, 20, "ft", 90, 1.3),
    "height_negative": (3, -30, 20, "ft", 90, 1.3),
    "width_zero": (3, 30, 0, "ft", 90, 1.3),
    "wind_speed_zero": (3, 30, 20, "ft", 0, 1.3),
    "drag_negative": (3, 30, 20, "ft", 90, -1),
    "unknown_unit": (3, 30, 20, "yd", 90, 1.3),
    "forces_overflow": (3, 30, 20, "ft", 1e200, 1.3),
    "stories_and_wind_invalid": (0, 30, 20, "ft", 0, 1.3),
}


@pytest.mark.parametrize("name", sorted(REJECTED))
def test_rejected_building_raises_with_ventrix_text(name, ventrix, tmp_path):
    stories, height, width, unit, speed, drag = REJECTED[name]
    expected = ventrix(bim(stories, height, width, unit, speed, drag), tmp_path)
    assert expected.status == 255

    with pytest.raises(windload.InputError) as raised:
        windload.simulate(stories, height, width, unit, wind_speed=speed, drag_coefficient=drag)

    assert "".join(text for _, text in raised.value.messages) == expected.stderr
    assert windload.simulate(1, 3, 3, wind_speed=90, drag_coefficient=1).forces.shape == (6000, 1)


def run_together(jobs):
    """Runs each job in a thread of its own, all released at once; what each
    returned or raised, in the order of the jobs."""
    start = threading.Barrier(len(jobs))
    outcomes = [None] * len(jobs)

    def run(i):
        start.wait()
        try:
            outcomes[i] = jobs[i]()
        except Exception as error:  # noqa: BLE001 (handed to the test)
            outcomes[i] = error

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


def result_bits(result):
    return [bits(getattr(result, field)).tolist()
            for field in ("forces", "velocity", "pressure_ranges", "elevations")]


# Per thread a building and wind (stories, height, width, unit, wind speed,
# drag, exposure) of its own, every exposure among them.
THREAD_BUILDINGS = [(2 + t, 8.0 * (t + 1), 10.0 + t, "m", 90.0 + 5 * t, 1.2, "ABCD"[t % 4])
                    for t in range(6)]


def building_call(building, **more):
    stories, height, width, unit, speed, drag, exposure = building
    return dict(stories=stories, height=height, width=width, units=unit, wind_speed=speed,
                drag_coefficient=drag, exposure=exposure, **more)


# Guards against state shared between threads (the transform's tables, the
# random stream, a stop check): six threads at once, each with two
# realisation iterators advanced in turn (its own building, and the next
# thread's) and simulate calls between them, get for every seed the bits
# of its simulate call made alone.
def test_six_threads_at_once_get_the_bits_of_each_call_alone():
    def plan(t):
        own, other = THREAD_BUILDINGS[t], THREAD_BUILDINGS[(t + 1) % 6]
        return [(own, [100 * t + r for r in (1, 2, 3)]),
                (other, [100 * t + r for r in (51, 52, 53)]),
                (own, [100 * t + r for r in (91, 92, 93)])]

    expected = {(b, s): result_bits(windload.simulate(**building_call(b, seed=s)))
                for t in range(6) for b, seeds in plan(t) for s in seeds}

    def job(t):
        (own, first), (other, second), (_, alone) = plan(t)
        streams = [windload.realisations(**building_call(own, seeds=first)),
                   windload.realisations(**building_call(other, seeds=second))]
        got = []
        for r in range(3):
            got.append(((own, first[r]), next(streams[0])))
            got.append(((other, second[r]), next(streams[1])))
            got.append(((own, alone[r]), windload.simulate(**building_call(own, seed=alone[r]))))
        return [(key, result_bits(result)) for key, result in got]

    for t, outcome in enumerate(run_together([lambda t=t: job(t) for t in range(6)])):
        assert not isinstance(outcome, Exception), (t, outcome)
        for key, got in outcome:
            assert got == expected[key], (t, key)


EDP_REJECTED = ({"Events": [{"type": "Wind", "pattern": [{"name": "1", "floor": "1", "dof": 1}]},
                            {"type": "Wind", "pattern": []}]},
                {"ndm": 3, "NodeMapping": [{"cline": "1", "floor": "0", "node": 0}]})


# Guards against one call's messages landing in another's: six threads at
# once, each failing over and over with messages of its own (five of
# Ventrix's rejections, one of Quillon's, which writes a dof list before its
# error) between calls that succeed, see exactly the messages each call
# gives alone, every time.
def test_messages_of_failing_calls_stay_with_their_call():
    def ventrix_rejects(name):
        stories, height, width, unit, speed, drag = REJECTED[name]
        return lambda: windload.simulate(stories, height, width, unit, wind_speed=speed,
                                         drag_coefficient=drag)

    failing = [ventrix_rejects(name) for name in ("stories_zero", "height_negative",
                                                  "unknown_unit", "forces_overflow",
                                                  "drag_negative")]
    failing.append(lambda: windload.edp(*EDP_REJECTED))

    def messages(call):
        with pytest.raises(windload.InputError) as raised:
            call()
        return raised.value.messages

    expected = [messages(call) for call in failing]
    assert len({str(m) for m in expected}) == len(expected)
    assert len(expected[-1]) > 1

    def job(t):
        seen = []
        for r in range(8):
            seen.append(messages(failing[t]))
            windload.simulate(3, 9, 6, wind_speed=90, drag_coefficient=1.1, seed=10 * t + r + 1)
        return seen

    for t, outcome in enumerate(run_together([lambda t=t: job(t) for t in range(6)])):
        assert not isinstance(outcome, Exception), (t, outcome)
        assert outcome == [expected[t]] * 8, t



# Arguments no BIM file could hold, as overrides of a good call, with the
# error and the start of its message. Each once reached the bindings'
# argument conversion ("incompatible function arguments") or was read as
# something else: a str height as its number, "m\0junk" as metres.
REFUSED = {
    "stories_float": ({"stories": 3.0}, TypeError, "stories must be an int, not float"),
    "stories_bool": ({"stories": True}, TypeError, "stories must be an int, not bool"),
    "stories_numpy_bool": ({"stories": numpy.bool_(True)}, TypeError, "stories must be an int"),
    "height_nan": ({"height": float("nan")}, ValueError, "height must be finite, not nan"),
    "width_beyond_floats": ({"width": 10 ** 400}, ValueError, "width must be finite"),
    "height_str": ({"height": "30"}, TypeError, "height must be a real number, not str"),
    "drag_none": ({"drag_coefficient": None}, TypeError, "drag_coefficient must be a real"),
    "units_none": ({"units": None}, TypeError, "units must be a str, not NoneType"),
    "units_nul": ({"units": "m\0junk"}, ValueError, "units must not contain NUL characters"),
    "exposure_none": ({"exposure": None}, TypeError, "exposure must be a str, not NoneType"),
}


@pytest.mark.parametrize("name", sorted(REFUSED))
def test_arguments_no_bim_file_holds_are_refused_naming_them(name):
    arguments = dict(stories=3, height=30, width=20, units="ft", wind_speed=90,
                     drag_coefficient=1.3)
    overrides, error, message = REFUSED[name]
    arguments.update(overrides)
    with pytest.raises(error) as raised:
        windload.simulate(**arguments)
    assert str(raised.value).startswith(message) and type(raised.value) is error


def test_numpy_numbers_and_counts_beyond_64_bits_reach_the_builders_check():
    small = windload.simulate(2, 8, 5, wind_speed=90, drag_coefficient=1.3)
    for stories, height in [(numpy.int64(2), numpy.float32(8)), (numpy.uint64(2), 8)]:
        given = windload.simulate(stories, height, 5, wind_speed=numpy.float64(90),
                                  drag_coefficient=1.3)
        assert bits(given.forces).tolist() == bits(small.forces).tolist()
    # The builder judges the whole count: beyond 64 bits it is too large
    # (or not above 0), in its own words, where the bindings' conversion
    # used to refuse it.
    for stories, text in [(10 ** 30, "Invalid numFloors must not be greater than 357913\n"),
                          (numpy.uint64(2 ** 64 - 1),
                           "Invalid numFloors must not be greater than 357913\n"),
                          (-10 ** 30, "Invalid numFloors must be greater than 0\n")]:
        with pytest.raises(windload.InputError) as raised:
            windload.simulate(stories, 30, 20, wind_speed=90, drag_coefficient=1.3)
        assert raised.value.message == text
