"""The stand-in host's script services and the host object model, seen from a
script: the test class Gadget of the test module _objmodeltest, created and
driven the way scripts create and drive the module's classes."""
import gc
import os
import struct
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ.get("KINETTO_BUILD_DIR", ""), "python"))

import tavik  # noqa: E402
import _objmodeltest as om  # noqa: E402

GADGET = "_objmodeltest.Gadget"


@pytest.fixture(autouse=True)
def leak_free():
    """Tracked blocks, live host objects and wrappers return to their start values."""
    gc.collect()
    start = (tavik.live_tracked_blocks(), tavik.live_objects(), tavik.live_wrappers(),
             tavik.tracking_errors(), tavik.listener_count())
    yield
    tavik.clear_allocation_failures()
    gc.collect()
    end = (tavik.live_tracked_blocks(), tavik.live_objects(), tavik.live_wrappers(),
           tavik.tracking_errors(), tavik.listener_count())
    assert end == start, "(blocks, objects, wrappers, tracking errors, listeners) changed"


def as_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


# --- the module ---

def test_module_holds_class_enum_function_object_and_exception():
    assert isinstance(om.Gadget, type)
    assert om.Gadget.__name__ == "Gadget" and om.Gadget.__module__ == "_objmodeltest"
    assert not om.Gadget.__doc__  # the class doc is empty; the interpreter reads it as None
    assert issubclass(om.Gadget, tavik.TavikWrapper)
    assert om.TavikWrapper is tavik.TavikWrapper
    assert om.KinettoError is om.kinetto_error_type()
    assert isinstance(om.shared, om.Gadget) and om.shared is om.shared
    with pytest.raises(TypeError):
        tavik.TavikWrapper()


def test_enum_values_carry_their_docs():
    values = [(name, int(getattr(om.Mode, name)), getattr(om.Mode, name).__doc__)
              for name in ("OFF", "SLOW", "FAST")]
    assert values == [("OFF", 0, "Nothing runs"), ("SLOW", 1, "Runs slowly"), ("FAST", 2, "Runs fast")]
    assert isinstance(om.Mode.FAST, int) and om.Mode.FAST == 2


# --- creation ---

def test_create_from_script_runs_init_and_tracks_the_object():
    live = tavik.live_objects(GADGET)
    gadget = om.Gadget(5, True, 0.5, 3)
    assert (gadget.count, gadget.enabled, gadget.ratio, gadget.level) == (5, True, 0.5, 3)
    assert tavik.live_objects(GADGET) == live + 1
    gadget.__init__(9)  # __init__ again, as a method
    assert gadget.count == 9
    del gadget
    assert tavik.live_objects(GADGET) == live


@pytest.mark.parametrize("args, error, text", [
    ((-1,), OverflowError, "argument 0"),
    ((2 ** 64,), OverflowError, "argument 0"),
    ((1.5,), TypeError, "argument 0"),
    (("5",), TypeError, "argument 0"),
    ((0, None), TypeError, "argument 1"),
    ((0, "yes"), TypeError, "argument 1"),
    ((0, False, "a"), TypeError, "argument 2"),
    ((0, False, 1e39), OverflowError, "argument 2"),
    ((0, False, 2 ** 1100), OverflowError, "argument 2"),
    ((0, False, 0, 2 ** 32), OverflowError, "argument 3"),
    ((0, False, 0, -1), OverflowError, "argument 3"),
    ((0, False, 0, 0, 0), TypeError, "at most 4"),
])
def test_create_with_refused_arguments_leaves_nothing(args, error, text):
    with pytest.raises(error, match=text):
        om.Gadget(*args)


@pytest.mark.parametrize("args, expected", [
    ((2 ** 64 - 1,), (2 ** 64 - 1, False, 0.0, 0)),
    ((0, 2), (0, True, 0.0, 0)),  # bool accepts an int
    ((0, 0), (0, False, 0.0, 0)),
    ((True, True, 3, 2 ** 32 - 1), (1, True, 3.0, -1)),  # the uint32 lands in an int32 field
])
def test_create_with_accepted_arguments(args, expected):
    gadget = om.Gadget(*args)
    assert (gadget.count, gadget.enabled, gadget.ratio, gadget.level) == expected


def test_create_with_keyword_arguments_is_refused():
    with pytest.raises(TypeError, match="keyword"):
        om.Gadget(count=1)


def test_create_without_storage_raises_memory_error():
    tavik.fail_next_allocations(1, GADGET)
    with pytest.raises(MemoryError):
        om.Gadget()


# --- wrappers ---

def test_one_script_object_per_live_host_object():
    first, second = om.Gadget(), om.Gadget()
    first.peer = second
    assert first.peer is second and first.peer is first.peer
    assert isinstance(first.peer, om.Gadget)
    wrappers = tavik.live_wrappers()
    del second  # the host object lives on, held by first.peer
    assert tavik.live_wrappers() == wrappers - 1
    again = first.peer
    assert again is first.peer and again.count == 0
    first.peer = None
    assert first.peer is None


def test_object_attribute_refuses_other_values():
    gadget = om.Gadget()
    for value in (5, "x", om.Mode.FAST):
        with pytest.raises(TypeError, match="peer"):
            gadget.peer = value
    assert gadget.owner is None
    with pytest.raises(AttributeError):
        gadget.owner = gadget


# --- attributes by type code ---

@pytest.mark.parametrize("name, value, readback", [
    ("count", 0, 0),
    ("count", 2 ** 64 - 1, 2 ** 64 - 1),
    ("level", -5, -5),
    ("level", 2 ** 31 - 1, 2 ** 31 - 1),
    ("ratio", 0.7, as_float32(0.7)),  # stored as a 32-bit float
    ("ratio", 3, 3.0),
    ("enabled", True, True),
    ("enabled", 0, False),
    ("scale", 0.7, as_float32(0.7)),  # behind a getter and a setter
])
def test_attribute_round_trip(name, value, readback):
    gadget = om.Gadget()
    setattr(gadget, name, value)
    got = getattr(gadget, name)
    assert got == readback and type(got) is type(readback)


def test_float_attribute_differs_from_the_double():
    gadget = om.Gadget()
    gadget.ratio = 0.7
    assert gadget.ratio != 0.7


@pytest.mark.parametrize("name, value, error", [
    ("count", -1, OverflowError),
    ("count", "1", TypeError),
    ("level", 2 ** 31, OverflowError),
    ("level", 1.0, TypeError),
    ("ratio", "x", TypeError),
    ("ratio", 1e300, OverflowError),
    ("enabled", None, TypeError),
    ("scale", "x", TypeError),
])
def test_attribute_refuses_values(name, value, error):
    gadget = om.Gadget()
    before = getattr(gadget, name)
    with pytest.raises(error):
        setattr(gadget, name, value)
    assert getattr(gadget, name) == before


def test_read_only_and_undeletable_attributes():
    gadget = om.Gadget()
    with pytest.raises(AttributeError):
        gadget.events = 3
    for name in ("count", "scale"):
        with pytest.raises(TypeError, match="delete"):
            delattr(gadget, name)
    assert om.Gadget.count.__doc__ == "an unsigned 64-bit field"


# --- script callbacks ---

def test_callback_attribute_takes_a_callable_or_none():
    gadget = om.Gadget()
    assert gadget.on_event is None
    seen = []
    gadget.on_event = seen.append
    assert gadget.on_event == seen.append
    for value in (5, "f"):
        with pytest.raises(TypeError, match="callable"):
            gadget.on_event = value
    assert gadget.on_event == seen.append  # a refused value changes nothing
    tavik.pump(2)
    assert seen == [gadget, gadget] and gadget.events == 2
    gadget.on_event = None
    assert gadget.on_event is None
    del seen[:]


def test_callback_keeps_its_callable_until_replaced():
    gadget = om.Gadget()

    def callback(_):
        pass
    references = sys.getrefcount(callback)
    gadget.on_event = callback
    assert sys.getrefcount(callback) == references + 1
    gadget.on_event = None
    assert sys.getrefcount(callback) == references


def test_callback_that_raises_is_cleared():
    gadget = om.Gadget()
    calls = []

    def fails(target):
        calls.append(target)
        raise ValueError("from the callback")
    gadget.on_event = fails
    called, empty, raised = tavik.callback_statuses()
    pending = tavik.callback_statuses_with_pending_error()
    tavik.pump()  # raises nothing
    assert calls == [gadget]
    assert tavik.callback_statuses()[2] == raised + 1
    assert tavik.callback_statuses_with_pending_error() == pending
    gadget.on_event = None
    tavik.pump()
    assert tavik.callback_statuses()[1] > empty
    assert tavik.callback_statuses()[0] == called
    del calls[:]


def test_callback_dropping_itself_and_its_gadget_while_running():
    holder = {"gadget": om.Gadget()}

    def drop(target):
        target.on_event = None
        holder.clear()
    holder["gadget"].on_event = drop
    tavik.pump()
    assert holder == {}


# --- weak references ---

def test_weak_reference_forgets_a_dead_target():
    gadget, target = om.Gadget(), om.Gadget()
    gadget.weak_peer = target
    assert gadget.weak_peer is target
    live = tavik.live_objects(GADGET)
    del target  # the weak reference does not keep it
    assert tavik.live_objects(GADGET) == live - 1
    assert gadget.weak_peer is None


def test_weak_reference_dies_before_its_target():
    gadget, target = om.Gadget(), om.Gadget()
    gadget.weak_peer = target
    gadget.weak_peer = target  # registered once
    del gadget
    assert target.count == 0  # the target lives on, its holder list empty again


# --- exceptions ---

STD_ERRORS = [
    (1, "IndexError", IndexError), (2, "KeyError", KeyError), (3, "AssertionError", AssertionError),
    (4, "AttributeError", AttributeError), (5, "EofError", EOFError), (6, "IOError", IOError),
    (7, "MemoryError", MemoryError), (8, "OSError", OSError), (9, "OverflowError", OverflowError),
    (10, "RuntimeError", RuntimeError), (11, "TypeError", TypeError), (12, "ValueError", ValueError),
]


@pytest.mark.parametrize("code, name, builtin", STD_ERRORS)
def test_standard_exception_classes_by_code(code, name, builtin):
    host_class = getattr(tavik, "TavikStd" + name)
    assert host_class.__module__ == "tavik" and host_class.__name__ == "TavikStd" + name
    assert issubclass(host_class, builtin) and host_class is not builtin
    gadget = om.Gadget()
    with pytest.raises(builtin) as raised:
        gadget.raise_std(code)
    assert type(raised.value) is host_class


def test_standard_exception_classes_are_distinct():
    classes = {getattr(tavik, "TavikStd" + name) for _, name, _ in STD_ERRORS}
    assert len(classes) == 12
    assert tavik.TavikStdTypeError is not TypeError


def test_kinetto_error_name_and_base():
    error = om.kinetto_error_type()
    assert error is om.kinetto_error_type()
    assert "%s.%s" % (error.__module__, error.__name__) == "_kinetto.KinettoError"
    assert issubclass(error, tavik.TavikStdRuntimeError) and issubclass(error, RuntimeError)


@pytest.mark.parametrize("status, text", [
    ((0, 7, 1), "unexpected error"),
    ((2, 1, 0), "video stream is corrupt"),
    ((1, 0, 0), "video stream is invalid (could not read metadata)"),
    ((0, 0, 1), "video codec is not supported"),
    ((1, 1, 1, "video not initialized"), "video not initialized"),
    ((0, 0, 0, "video information is not yet parsed"), "video information is not yet parsed"),
])
def test_error_status_raised_as_kinetto_error(status, text):
    with pytest.raises(om.KinettoError) as raised:
        om.shared.raise_status(*status)
    assert str(raised.value) == text


def test_ok_error_status_raises_nothing():
    assert om.shared.raise_status(0, 0, 0) is None
