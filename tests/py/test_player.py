"""The player `Kinetto` and the sink class `WaveOutAudioSink` seen from a
script: the module's contents, the class definition's docs and access, the
arity rule and the argument conversions, the initialise result's exception
classes, the player's operations before and after its track descriptions are
read, the callbacks and their safety, the texture upload rules, errors of
broken streams, and the tear-down of destroyed players through the deleter."""
import gc

import pytest

from playersupport import (ALPHA_VORBIS, VORBIS_ONLY, VP9_ONLY, State, _kinetto, hostloop, leak_free, live,  # noqa: F401
                           ostrum, play, run_until, tavik, tavikio)

# Callbacks here never hold the player (in a closure or a list): the host object
# holds its callbacks, so such a cycle is one the interpreter's collector cannot see.

pytestmark = pytest.mark.usefixtures("leak_free")


@pytest.fixture(autouse=True)
def fast_host():
    """The stand-in host's clock and audio device run four times faster than real time."""
    tavikio.set_speed(4.0)
    yield
    tavikio.set_speed(1.0)


def paused_player(path=ALPHA_VORBIS, sink=False):
    """A player whose stream blocks every read: it stays in PARSING_METADATA."""
    stream = tavikio.FileStream(path)
    stream.pause()
    player = _kinetto.Kinetto(stream, _kinetto.WaveOutAudioSink() if sink else None)
    return player, stream


def release(player, stream):
    """Lets a paused stream go on, so that the destroyed player's controller can be torn down."""
    del player
    stream.resume()


# --- the module ---

def test_module_holds_the_classes_the_enum_the_exception_and_the_wrapper_type_only():
    public = sorted(name for name in dir(_kinetto) if not name.startswith("__"))
    # The Wwise sink's class is there when the module is built with it.
    classes = ["Kinetto", "WaveOutAudioSink"] + (["WwiseAudioSink"] if "WwiseAudioSink" in public else [])
    assert public == sorted(classes + ["KinettoError", "State", "TavikWrapper"])
    assert _kinetto.TavikWrapper is tavik.TavikWrapper
    for name in classes:
        cls = getattr(_kinetto, name)
        assert isinstance(cls, type) and issubclass(cls, tavik.TavikWrapper)
        assert cls.__module__ == "_kinetto" and cls.__name__ == name


STATE_TABLE = [
    ("UNINITIALIZED", 0, "Player has not been properly initialized"),
    ("PARSING_METADATA", 1, "Player is receiving stream meta data"),
    ("INITIAL_BUFFERING", 2, "Player performs initial buffering of data"),
    ("PLAYING", 3, "Player is playing video"),
    ("BUFFERING", 4, "Player is buffering"),
    ("FINISHING_BUFFERING", 5, "Player performs after-buffering pause"),
    ("DONE", 6, "Player has finished playing video"),
]


def test_state_enum_values_and_docs():
    values = [(name, int(getattr(State, name)), getattr(State, name).__doc__) for name, _, _ in STATE_TABLE]
    assert values == STATE_TABLE
    assert sorted(name for name in vars(State) if name.isupper()) == sorted(name for name, _, _ in STATE_TABLE)


def test_kinetto_error_is_one_class_derived_from_the_host_runtime_error():
    error = _kinetto.KinettoError
    assert error.__module__ == "_kinetto" and error.__name__ == "KinettoError"
    assert issubclass(error, tavik.TavikStdRuntimeError) and issubclass(error, RuntimeError)
    assert _kinetto.KinettoError is error


# --- the class definition as scripts see it ---

METHOD_DOCS = [
    ("__init__", "Initializes video player.\n\n:param stream: opened input stream to the video (needs to be a tavik "
                 "stream)\n:param audio_sink: audio sink object (no audio output if omitted)\n:param audio_stream: "
                 "audio track index (0 if omitted)\n:param looped: if the playback is looped (False by default)\n"),
    ("pause", "Pauses playback"),
    ("resume", "Resumes playback after pausing"),
    ("seek", "Changes play position to a specified time\n:param time: seek time (from video start) in nanoseconds"),
    ("get_video_info", ""),
    ("validate", "Raises exception if any errors have occured during playback"),
    ("clear_textures", "Clears channel textures to black"),
]

ATTRIBUTE_DOCS = [
    ("state", False, "Current state of the player (read only). Member of State enum"),
    ("is_paused", False, "Is the playback paused (read only)"),
    ("bgra_texture", True, "BGRA8 output texture. Needs to be a valid ostrum.OstTextureRes texture\n"
                           "with the size matching video size"),
    ("media_time", False, "Media playback time in nanoseconds"),
    ("duration", False, "Total media duration in nanoseconds"),
    ("downloaded_media_time", False, "Media time downloaded from input stream in nanoseconds"),
    ("audio_sink", False, "Audio sink object"),
    ("on_state_change", True, "Callback function that is called whenever video player state changes.\n"
                              "The function is called with single parameter which is the player instance"),
    ("on_error", True, "Callback function that is called whenever error occurs during asyncronous playback.\n"
                       "The function is called with single parameter which is the player instance"),
    ("on_create_textures", True, "Callback function that is called when video player needs to change output "
                                 "texture sizes.\nThe function is called with arguments player_instance, (y_width, "
                                 "y_height), (uv_width, uv_height)"),
]


@pytest.mark.parametrize("name,doc", METHOD_DOCS)
def test_method_docs(name, doc):
    assert (getattr(_kinetto.Kinetto, name).__doc__ or "") == doc


@pytest.mark.parametrize("name,writable,doc", ATTRIBUTE_DOCS)
def test_attribute_docs_and_access(name, writable, doc):
    descriptor = vars(_kinetto.Kinetto)[name]
    assert descriptor.__doc__ == doc
    player, stream = paused_player()
    try:
        if not writable:
            with pytest.raises(AttributeError):
                setattr(player, name, None)
        else:
            setattr(player, name, None)
            assert getattr(player, name) is None
    finally:
        release(player, stream)


def test_the_sink_class_has_no_methods_or_attributes_and_reads_no_arguments():
    own = [name for name in vars(_kinetto.WaveOutAudioSink) if not name.startswith("__")]
    assert own == []
    sinks = [_kinetto.WaveOutAudioSink(), _kinetto.WaveOutAudioSink(1, "two", three=3)]
    assert live("WaveOutAudioSink") >= 2
    del sinks


# --- arity ---

ARITY_CASES = [
    # (method, arguments, message)
    ("__init__", (), "Function expects 4 arguments."),
    ("__init__", (None, None, 0, False, 5), "Function expects 1 arguments (3 optional)."),
    ("pause", (1,), "Function expects 0 arguments (0 optional)."),
    ("resume", (1,), "Function expects 0 arguments (0 optional)."),
    ("clear_textures", (1,), "Function expects 0 arguments (0 optional)."),
    ("validate", (1,), "Function expects 0 arguments (0 optional)."),
    ("get_video_info", (1, 2), "Function expects 0 arguments (0 optional)."),
    ("seek", (), "Function expects 1 argument."),
    ("seek", (1, 2), "Function expects 1 argument (0 optional)."),
]


@pytest.mark.parametrize("method,arguments,message", ARITY_CASES)
def test_arity_texts(method, arguments, message):
    player, stream = paused_player()
    try:
        with pytest.raises(TypeError) as raised:
            getattr(player, method)(*arguments)
        assert type(raised.value) is TypeError and str(raised.value) == message
        assert player.state == State.PARSING_METADATA  # nothing was called
    finally:
        release(player, stream)


def test_creating_with_no_or_five_arguments_raises_before_the_player_is_initialised():
    for arguments, message in [((), "Function expects 4 arguments."),
                               ((None, None, 0, False, 5), "Function expects 1 arguments (3 optional).")]:
        with pytest.raises(TypeError) as raised:
            _kinetto.Kinetto(*arguments)
        assert str(raised.value) == message


def test_methods_without_arguments_return_none():
    player, stream = paused_player()
    try:
        assert [player.pause(), player.resume(), player.clear_textures(), player.validate()] == [None] * 4
        assert player.seek(0) is None
    finally:
        release(player, stream)


# --- conversions ---

def test_refused_init_arguments_leave_a_running_player_untouched():
    player, stream = play(VP9_ONLY, sink=False)
    texture = ostrum.OstTextureRes(4, 4)
    cases = [
        ((42,), TypeError, "Could not match argument 0 to expected type: struct ITavikStream."),
        ((texture,), TypeError, "Could not match argument 0 to expected type: struct ITavikStream."),
        ((stream, 42), TypeError, "Could not match argument 1 to expected type: struct IAudioSinkExposed."),
        ((stream, stream), TypeError, "Could not match argument 1 to expected type: struct IAudioSinkExposed."),
        ((stream, None, -1), OverflowError, None),
        ((stream, None, 2 ** 32), OverflowError, None),
        ((stream, None, "0"), TypeError, None),
        ((stream, None, 0, "yes"), TypeError, None),
        ((None,), tavik.TavikStdValueError, "need a valid stream"),
    ]
    run_until(lambda: player.state >= State.PLAYING)
    for arguments, error, message in cases:
        with pytest.raises(error) as raised:
            player.__init__(*arguments)
        if message is not None:
            assert str(raised.value) == message
        assert player.state >= State.PLAYING, arguments
    run_until(lambda: player.state == State.DONE)
    player.validate()


def test_init_converts_optional_arguments_by_position():
    sink = _kinetto.WaveOutAudioSink()
    two = _kinetto.Kinetto(tavikio.FileStream(ALPHA_VORBIS), sink)
    assert two.audio_sink is sink
    four = _kinetto.Kinetto(tavikio.FileStream(ALPHA_VORBIS), None, 2, True)  # track 2 of one: the first audio track; looped
    assert four.audio_sink is None
    run_until(lambda: four.state >= State.PLAYING and four.duration > 0)
    # looped playback goes past the file's duration
    run_until(lambda: four.media_time > four.duration + 100_000_000, timeout=60)
    assert four.state != State.DONE


def test_init_with_none_raises_the_host_value_error():
    with pytest.raises(tavik.TavikStdValueError) as raised:
        _kinetto.Kinetto(None)
    assert str(raised.value) == "need a valid stream"
    assert isinstance(raised.value, ValueError)


def test_bgra_texture_setter_refuses_what_is_not_a_texture_and_keeps_the_old_one():
    player, stream = paused_player()
    texture = ostrum.OstTextureRes(4, 2)
    try:
        player.bgra_texture = texture
        for value in (5, stream, _kinetto.WaveOutAudioSink(), "texture"):
            with pytest.raises(TypeError) as raised:
                player.bgra_texture = value
            assert str(raised.value) == "Could not match argument 2 to expected type: struct IOstTextureRes."
            assert player.bgra_texture is texture
        player.bgra_texture = None
        assert player.bgra_texture is None and texture.weak_holders == 0
    finally:
        release(player, stream)


def test_seek_refused_by_the_host_converter_does_not_seek():
    player, stream = play(VP9_ONLY, sink=False)
    run_until(lambda: player.state == State.PLAYING)
    player.pause()
    before = player.media_time
    for value, error in ((-1, OverflowError), (2 ** 64, OverflowError), ("1", TypeError), (1.5, TypeError)):
        with pytest.raises(error):
            player.seek(value)
    assert player.state == State.PLAYING and player.media_time == before


def test_getter_types():
    player, stream = paused_player()
    try:
        values = [player.state, player.is_paused, player.media_time, player.duration, player.downloaded_media_time]
        assert values == [State.PARSING_METADATA, False, 0, 0, 0]
        assert [type(value) for value in values] == [int, bool, int, int, int]
        assert player.audio_sink is None and player.bgra_texture is None
    finally:
        release(player, stream)


# --- video information and validation ---

def test_get_video_info_before_and_after_the_track_descriptions():
    player, stream = paused_player()
    with pytest.raises(_kinetto.KinettoError) as raised:
        player.get_video_info()
    assert str(raised.value) == "video information is not yet parsed"
    stream.resume()
    run_until(lambda: player.state >= State.INITIAL_BUFFERING)
    info = player.get_video_info()
    assert info == {"width": 160, "height": 120, "hasAlpha": 1}
    assert list(info) == ["hasAlpha", "height", "width"]  # ascending key order
    assert all(type(key) is str and type(value) is int for key, value in info.items())
    assert player.validate() is None


def test_a_file_without_video_gives_zero_info_and_plays_to_done_without_pictures():
    texture = ostrum.OstTextureRes(8, 8)
    sizes = []
    player, stream = play(VORBIS_ONLY, texture=texture, on_create_textures=lambda p, w, h: sizes.append((w, h)))
    run_until(lambda: player.state == State.DONE)
    assert player.get_video_info() == {"width": 0, "height": 0, "hasAlpha": 0}
    assert texture.write_count == 0 and sizes == []
    player.validate()


BROKEN_STREAMS = [
    # (what, how the stream is made, message of the recorded error)
    ("not a container", lambda: tavikio.MemoryStream(b"\x00 not a webm file " * 64),
     "video stream is invalid (could not read metadata)"),
    ("empty", lambda: tavikio.MemoryStream(b""), "video stream is invalid (could not read metadata)"),
    ("header cut short", lambda: cut_stream(ALPHA_VORBIS, 200), "video stream is invalid (could not read metadata)"),
    ("read fails inside the clusters", lambda: failing_stream(ALPHA_VORBIS, 40_000), "video stream is corrupt"),
    ("vorbis headers rejected", lambda: tavikio.MemoryStream(damaged_vorbis_headers(ALPHA_VORBIS)),
     "audio codec is not supported"),
]


def damaged_vorbis_headers(path):
    """The file with the magic of its Vorbis identification header (packet type 1,
    then "vorbis", inside the track's codec private data) spoiled."""
    data = open(path, "rb").read()
    assert data.count(b"\x01vorbis") == 1
    return data.replace(b"\x01vorbis", b"\x01vorbiX")


def cut_stream(path, size):
    stream = tavikio.FileStream(path)
    stream.end_at(size)
    return stream


def failing_stream(path, offset):
    stream = tavikio.FileStream(path)
    stream.fail_read_at(offset)
    return stream


@pytest.mark.parametrize("what,make_stream,message", BROKEN_STREAMS, ids=[case[0] for case in BROKEN_STREAMS])
def test_errors_of_a_broken_stream_reach_on_error_once_and_validate_raises(what, make_stream, message):
    errors, states = [], []
    stream = make_stream()
    player = _kinetto.Kinetto(stream, _kinetto.WaveOutAudioSink())
    player.on_error = lambda p: errors.append(id(p))
    player.on_state_change = lambda p: states.append(p.state)
    run_until(lambda: errors)
    states_at_error = list(states)
    for _ in range(20):
        tavik.pump()
    assert errors == [id(player)]
    assert states == states_at_error  # no state report while an error stands
    with pytest.raises(_kinetto.KinettoError) as raised:
        player.validate()
    assert str(raised.value) == message
    # a new initialise keeps the recorded error and calls on_error no more
    player.__init__(tavikio.FileStream(VP9_ONLY))
    run_until(lambda: player.state == State.DONE or len(states) > len(states_at_error), timeout=10)
    with pytest.raises(_kinetto.KinettoError):
        player.validate()
    assert errors == [id(player)]


def test_data_ending_early_is_the_end_of_the_file_not_an_error():
    stream = cut_stream(VP9_ONLY, 20_000)
    player = _kinetto.Kinetto(stream)
    errors = []
    player.on_error = lambda p: errors.append(p.state)
    run_until(lambda: player.state == State.DONE)
    assert errors == [] and player.validate() is None


# --- state reports ---

def test_state_changes_are_reported_once_each_from_the_first_update_on():
    reports = []
    player, stream = play(ALPHA_VORBIS, on_state_change=lambda p: reports.append(p.state))
    assert reports == []  # nothing before the first host event
    tavik.pump()
    assert len(reports) == 1 and reports[0] == player.state
    run_until(lambda: player.state == State.DONE)
    assert reports[0] in (State.PARSING_METADATA, State.INITIAL_BUFFERING, State.PLAYING)
    assert reports[-1] == State.DONE and State.PLAYING in reports
    assert all(a != b for a, b in zip(reports, reports[1:]))


def test_a_callback_that_raises_is_cleared_and_playback_goes_on():
    def explode(*arguments):
        raise RuntimeError("from the callback")

    pending_before = tavik.callback_statuses_with_pending_error()
    raised_before = tavik.callback_statuses()[2]
    player, stream = play(ALPHA_VORBIS, on_state_change=explode, on_create_textures=explode)
    run_until(lambda: player.state == State.DONE)
    assert tavik.callback_statuses()[2] > raised_before + 3
    assert tavik.callback_statuses_with_pending_error() == pending_before


# --- texture upload ---

def test_each_new_picture_is_written_once_and_a_new_texture_writes_the_head_picture_again():
    texture = ostrum.OstTextureRes(160, 120)
    player, stream = play(VP9_ONLY, sink=False, texture=texture)
    run_until(lambda: texture.write_count > 0)
    player.pause()
    for _ in range(5):
        tavik.pump()
    written = texture.write_count
    for _ in range(10):
        tavik.pump()
    assert texture.write_count == written  # paused: the head picture stays, written once
    player.bgra_texture = texture  # the same texture again
    tavik.pump()
    assert texture.write_count == written + 1 and texture.weak_holders == 1
    assert texture.last_pitch == 160 * 4
    player.resume()
    run_until(lambda: player.state == State.DONE)


def test_on_create_textures_that_resizes_gets_the_picture_written_in_the_same_update():
    texture = ostrum.OstTextureRes(3, 3)
    calls = []

    def resize(p, width, height):
        calls.append((id(p), width, height, texture.write_count))
        texture.resize(width, height)

    player, stream = play(VP9_ONLY, sink=False, texture=texture, on_create_textures=resize)
    while not calls:
        hostloop.run(timeout=0.001)
        assert player.state != State.DONE
    assert calls == [(id(player), 160, 120, 0)] and texture.write_count == 1  # same pump
    run_until(lambda: player.state == State.DONE)
    assert len(calls) == 1


def test_on_create_textures_that_does_nothing_is_called_once_per_picture_and_nothing_is_written():
    texture = ostrum.OstTextureRes(10, 10)
    calls = []
    player, stream = play(VP9_ONLY, sink=False, texture=texture, on_create_textures=lambda *a: calls.append(a[1:]))
    run_until(lambda: player.state == State.DONE)
    assert texture.write_count == 0
    assert 0 < len(calls) <= 50 and set(calls) == {(160, 120)}  # at most once per picture of the file


def test_an_invalid_texture_of_the_right_size_asks_for_a_new_one():
    texture = ostrum.OstTextureRes(160, 120)
    texture.invalidate()
    calls = []
    player, stream = play(VP9_ONLY, sink=False, texture=texture,
                          on_create_textures=lambda p, w, h: (calls.append((w, h)), texture.resize(w, h)))
    run_until(lambda: texture.write_count > 0)
    assert calls == [(160, 120)]
    run_until(lambda: player.state == State.DONE)


def test_without_a_texture_on_create_textures_is_called_on_every_update_while_a_picture_is_queued():
    calls = []
    player, stream = play(VP9_ONLY, sink=False, on_create_textures=lambda p, w, h: calls.append((w, h)))
    run_until(lambda: calls)
    player.pause()
    before = len(calls)
    for _ in range(10):
        tavik.pump()
    assert len(calls) == before + 10 and set(calls) == {(160, 120)}
    player.resume()
    run_until(lambda: player.state == State.DONE)


def test_a_texture_set_inside_on_create_textures_is_written_by_the_next_update():
    textures = []

    def create(p, width, height):
        textures.append(ostrum.OstTextureRes(width, height))
        p.bgra_texture = textures[-1]

    player, stream = play(VP9_ONLY, sink=False, on_create_textures=create)
    run_until(lambda: textures)
    assert textures[0].write_count == 0  # without a texture the update only asks for one
    tavik.pump()
    assert len(textures) == 1 and textures[0].write_count == 1 and player.bgra_texture is textures[0]
    run_until(lambda: player.state == State.DONE)


def test_a_texture_that_dies_leaves_the_player_without_one():
    texture = ostrum.OstTextureRes(160, 120)
    player, stream = play(VP9_ONLY, sink=False, texture=texture)
    run_until(lambda: texture.write_count > 0)
    del texture
    gc.collect()
    assert player.bgra_texture is None
    run_until(lambda: player.state == State.DONE)


CLEAR_CASES = [
    # (width, height, writes, pitch)
    (4, 2, 1, 16),
    (0, 5, 0, 0),
    (5, 0, 0, 0),
]


@pytest.mark.parametrize("width,height,writes,pitch", CLEAR_CASES)
def test_clear_textures(width, height, writes, pitch):
    player, stream = paused_player()
    texture = ostrum.OstTextureRes(width, height)
    if width and height:
        texture_bytes = b"\x07" * (width * height * 4)
        assert len(texture_bytes) == 32
    try:
        player.clear_textures()  # no texture: nothing
        player.bgra_texture = texture
        player.clear_textures()
        assert texture.write_count == writes and texture.last_pitch == pitch
        if writes:
            assert texture.pixels() == bytes(32) and texture.average_color == (0.0, 0.0, 0.0, 0.0)
    finally:
        release(player, stream)


def test_clear_textures_writes_nothing_when_its_buffer_cannot_be_had():
    player, stream = paused_player()
    texture = ostrum.OstTextureRes(4, 2)
    try:
        player.bgra_texture = texture
        tavik.fail_next_allocations(1, "Kinetto::ClearTextures")
        player.clear_textures()
        assert texture.write_count == 0
    finally:
        release(player, stream)


# --- callbacks that change what the update goes on to use ---

def test_on_state_change_that_initialises_the_player_again():
    streams = [tavikio.FileStream(VP9_ONLY) for _ in range(2)]
    reports = []
    writes_at_restart = []

    def restart(p):
        reports.append(p.state)
        if p.state == State.PLAYING and streams:
            writes_at_restart.append(texture.write_count)
            p.__init__(streams.pop())

    texture = ostrum.OstTextureRes(160, 120)
    player = _kinetto.Kinetto(streams.pop(), None)
    player.bgra_texture = texture
    player.on_state_change = restart
    run_until(lambda: player.state == State.DONE and len(streams) == 0)
    # The last reported state survives re-initialisation, so the new playback's
    # PLAYING is reported only when an update sees a state before it (a slow host
    # can see the new controller reach PLAYING within its first update). What
    # must hold: the new playback writes pictures and reaches DONE.
    assert len(writes_at_restart) == 1
    assert texture.write_count > writes_at_restart[0]
    assert reports[-1] == State.DONE


def test_on_create_textures_that_seeks_initialises_again_or_lets_the_texture_go():
    for action in ("seek", "init", "unset", "kill"):
        calls = []
        textures = [ostrum.OstTextureRes(1, 1)]

        def act(p, width, height):
            calls.append((width, height))
            if len(calls) == 1:
                if action == "seek":
                    p.seek(500_000_000)
                elif action == "init":
                    p.__init__(tavikio.FileStream(VP9_ONLY))
                elif action == "unset":
                    p.bgra_texture = None
                elif action == "kill":
                    textures.clear()  # the texture's last reference: it dies inside the callback
                    return
            if textures:
                textures[0].resize(width, height)
                p.bgra_texture = textures[0]

        player, stream = play(VP9_ONLY, sink=False, texture=textures[0], on_create_textures=act)
        run_until(lambda: player.state == State.DONE)
        assert set(calls) == {(160, 120)}, action
        if action == "kill":
            assert player.bgra_texture is None and len(calls) > 1
        else:
            assert textures[0].write_count > 0, action
        del player, stream


def test_callbacks_that_drop_the_last_reference_to_the_player():
    players = live("Kinetto")
    for callback_name in ("on_state_change", "on_create_textures", "on_error"):
        holder = {}
        calls = []

        def drop(*arguments):
            calls.append(len(arguments))
            holder.pop("player", None)

        stream = tavikio.MemoryStream(b"junk" * 100) if callback_name == "on_error" else tavikio.FileStream(VP9_ONLY)
        player = _kinetto.Kinetto(stream)
        setattr(player, callback_name, drop)
        holder["player"] = player
        del player
        run_until(lambda: calls and "player" not in holder)
        gc.collect()
        assert live("Kinetto") == players, callback_name


# --- tear-down through the deleter ---

def reach(state_name):
    """A player with a waveOut sink and a texture, brought into the named condition."""
    texture = ostrum.OstTextureRes(160, 120)
    if state_name == "parsing metadata":
        player, stream = paused_player(sink=True)
        player.bgra_texture = texture
        tavik.pump()
        assert player.state == State.PARSING_METADATA
        return player, stream, texture
    player, stream = play(ALPHA_VORBIS, texture=texture)
    if state_name == "playing":
        run_until(lambda: player.state == State.PLAYING and texture.write_count > 0)
    elif state_name == "paused":
        run_until(lambda: player.state == State.PLAYING)
        player.pause()
        assert player.is_paused
    elif state_name == "buffering":
        run_until(lambda: player.state == State.PLAYING)
        stream.pause()
        run_until(lambda: player.state == State.BUFFERING or player.state == State.DONE)
    elif state_name == "done":
        run_until(lambda: player.state == State.DONE)
    elif state_name == "seeked":
        run_until(lambda: player.state == State.PLAYING)
        player.seek(1_000_000_000)
        assert player.state == State.INITIAL_BUFFERING
    return player, stream, texture


@pytest.mark.parametrize("state_name", ["parsing metadata", "playing", "paused", "buffering", "done", "seeked"])
def test_destroying_a_player_tears_it_down_through_the_deleter(state_name):
    players, sinks = live("Kinetto"), live("WaveOutAudioSink")
    player, stream, texture = reach(state_name)
    listeners = tavik.listener_count()
    sink = player.audio_sink
    del player
    gc.collect()
    assert live("Kinetto") == players
    assert tavik.listener_count() == listeners - 1
    # The deleter keeps the stream and the sink alive until it drops the record.
    assert stream.ref_count == 2
    del sink
    assert live("WaveOutAudioSink") == sinks + 1
    stream.resume()
    run_until(lambda: stream.ref_count == 1)
    assert live("WaveOutAudioSink") == sinks
    assert texture.weak_holders == 0


def test_two_players_destroyed_in_one_step_are_dropped_as_each_finishes():
    sinks = live("WaveOutAudioSink")
    first, first_stream = paused_player(sink=True)
    second, second_stream = paused_player(sink=True)
    tavik.pump()
    del first, second  # one script step
    gc.collect()
    for _ in range(5):
        tavik.pump()
    # Neither controller can finish while its stream blocks: nothing is dropped.
    assert (first_stream.ref_count, second_stream.ref_count) == (2, 2)
    assert live("WaveOutAudioSink") == sinks + 2
    second_stream.resume()
    run_until(lambda: second_stream.ref_count == 1)
    assert first_stream.ref_count == 2 and live("WaveOutAudioSink") == sinks + 1
    first_stream.resume()
    run_until(lambda: first_stream.ref_count == 1)


def test_a_player_that_never_initialised_still_leaves_nothing():
    players = live("Kinetto")
    for _ in range(3):
        with pytest.raises(ValueError):
            _kinetto.Kinetto(None)
    assert live("Kinetto") == players


def test_exhausted_memory_for_the_controller_leaves_a_player_without_one():
    stream = tavikio.FileStream(VP9_ONLY)
    tavik.fail_next_allocations(1, "Kinetto.m_video")
    player = _kinetto.Kinetto(stream)
    tavik.pump()
    assert player.state == State.UNINITIALIZED and player.duration == 0
    with pytest.raises(_kinetto.KinettoError) as raised:
        player.get_video_info()
    assert str(raised.value) == "video not initialized"
    player.__init__(stream)  # memory is back: a new initialise plays
    run_until(lambda: player.state == State.DONE)


def test_exhausted_memory_for_a_deleter_record_tears_down_on_the_script_thread():
    player, stream = play(VP9_ONLY, sink=True)
    run_until(lambda: player.state == State.PLAYING)
    tavik.fail_next_allocations(1, "PlayerData")
    del player
    gc.collect()
    assert stream.ref_count == 1  # the controller went at once; nothing is left for the deleter
