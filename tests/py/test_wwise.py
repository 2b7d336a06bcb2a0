"""WwiseAudioSink seen from a script: its class face (arguments, volume, the
manager it holds) and whole files played through it into the stand-in audio
module's input manager, quorin.AudioInputMgr, which pulls in real time."""
import gc
import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("KINETTO_BUILD_DIR", "")
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))

import _kinetto  # noqa: E402
import hostloop  # noqa: E402
import ostrum  # noqa: E402
import quorin  # noqa: E402
import tavik  # noqa: E402
import tavikio  # noqa: E402

FIXTURES = os.environ.get("KINETTO_FIXTURES_DIR") or os.path.join(os.path.dirname(__file__), "..", "fixtures")
VP8_STEREO_44K = os.path.join(FIXTURES, "playback_vp8_vorbis.webm")  # 160x120, 3 s
VP9_MONO_48K = os.path.join(FIXTURES, "playback_vp9_vorbis.webm")  # 160x120, 3 s
AUDIO_ONLY_STEREO_48K = os.path.join(FIXTURES, "vorbis_stereo48k.webm")  # 3 s, no video
MANAGER = "quorin.AudioInputMgr"
SINK = "_kinetto.WwiseAudioSink"
State = _kinetto.State


def counters():
    return (tavik.live_tracked_blocks(), tavik.live_objects(), tavik.live_wrappers(), tavik.tracking_errors(),
            tavik.listener_count())


_deleter_ready = False


def make_deleter():
    """The controller deleter is made by the first destroyed player and listens for
    good: make it before a test counts the listeners."""
    global _deleter_ready
    if not _deleter_ready:
        blocks = tavik.live_tracked_blocks()
        try:
            _kinetto.Kinetto(None)
        except ValueError:
            pass
        hostloop.run(until=lambda: tavik.live_tracked_blocks() == blocks, timeout=30, rate=500)
        _deleter_ready = True


@pytest.fixture(autouse=True)
def leak_free():
    """Tracked blocks, live host objects, wrappers and listeners return to their start values."""
    make_deleter()
    gc.collect()
    start = counters()
    yield
    gc.collect()
    # Destroyed players' controllers go at later host events.
    hostloop.run(until=lambda: counters() == start, timeout=30, rate=500)
    assert counters() == start, "(blocks, objects, wrappers, tracking errors, listeners) changed"


def as_float32(value):
    import struct
    return struct.unpack("f", struct.pack("f", value))[0]


# --- the class ---

def test_module_registers_the_class():
    assert isinstance(_kinetto.WwiseAudioSink, type)
    assert issubclass(_kinetto.WwiseAudioSink, tavik.TavikWrapper)
    assert _kinetto.WwiseAudioSink.__module__ == "_kinetto"
    assert _kinetto.WwiseAudioSink.__init__.__doc__ == (
        "Creates an audio sink for Wwise.\n:param audioInputMgr: Instance of an quorin.AudioInputMgr")


@pytest.mark.parametrize("arguments, message", [
    ((), "Function expects 1 argument."),
    ((None, None), "Function expects 1 argument (0 optional)."),
    ((3,), "Could not match argument 0 to expected type: struct IAudioInputMgr."),
    ((ostrum.OstTextureRes(4, 4),), "Could not match argument 0 to expected type: struct IAudioInputMgr."),
], ids=["none", "two", "a number", "another host object"])
def test_init_refuses_wrong_arguments(arguments, message):
    with pytest.raises(TypeError) as raised:
        _kinetto.WwiseAudioSink(*arguments)
    assert str(raised.value) == message


def test_volume_is_float32_clamped_and_sent_to_the_manager():
    manager = quorin.AudioInputMgr()
    sink = _kinetto.WwiseAudioSink(manager)
    assert sink.volume == 0.699999988079071
    for written, read_back in [(0.1, 0.10000000149011612), (2.0, 1.0), (-0.5, 0.0), (float("nan"), 0.0),
                               (0.25, 0.25), (1, 1.0)]:
        sink.volume = written
        assert sink.volume == read_back, written
    assert manager.volumes == [0.10000000149011612, 1.0, 0.0, 0.0, 0.25, 1.0]
    with pytest.raises(TypeError):
        sink.volume = "loud"
    assert sink.volume == 1.0 and len(manager.volumes) == 6


def test_none_gives_a_sink_without_manager_whose_release_calls_nothing():
    sink = _kinetto.WwiseAudioSink(None)
    sink.volume = 0.5
    assert sink.volume == 0.5
    del sink
    # Bound first, then unbound: the manager is let go and hears nothing more.
    manager = quorin.AudioInputMgr()
    sink = _kinetto.WwiseAudioSink(manager)
    sink.__init__(None)
    sink.volume = 0.75
    assert sink.volume == 0.75
    del sink
    gc.collect()
    assert (manager.registrations, manager.stop_count, manager.volumes, manager.starts) == (1, 0, [], [])


def test_second_init_binds_the_second_manager_and_lets_the_first_go():
    first, second = quorin.AudioInputMgr(), quorin.AudioInputMgr()
    sink = _kinetto.WwiseAudioSink(first)
    assert first.registered_sink is sink
    sink.__init__(second)
    assert second.registered_sink is sink and second.registrations == 1
    live = tavik.live_objects(MANAGER)
    del first
    gc.collect()
    assert tavik.live_objects(MANAGER) == live - 1, "the sink must not hold the first manager"
    del second
    gc.collect()
    assert tavik.live_objects(MANAGER) == live - 1, "the sink holds the second manager"
    sink.__init__(None)
    assert tavik.live_objects(MANAGER) == live - 2


def test_refused_init_leaves_the_sink_bound_as_it_was():
    manager = quorin.AudioInputMgr()
    sink = _kinetto.WwiseAudioSink(manager)
    with pytest.raises(TypeError):
        sink.__init__(7)
    with pytest.raises(TypeError):
        sink.__init__()
    assert manager.registrations == 1
    del manager
    gc.collect()
    assert tavik.live_objects(MANAGER) == 1, "still held by the sink"
    del sink
    gc.collect()
    assert tavik.live_objects(MANAGER) == 0


# --- whole files ---

def probe_audio(path):
    """(channels, sample rate, first packet time in ns) of the first audio track, by ffprobe."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=channels,sample_rate", "-of", "default=noprint_wrappers=1", path],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    fields = dict(line.split("=") for line in out.split())
    first = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-read_intervals", "%+#1",
                            "-show_entries", "packet=pts_time", "-of", "default=noprint_wrappers=1:nokey=1", path],
                           check=True, stdout=subprocess.PIPE, text=True).stdout.split()[0]
    return int(fields["channels"]), int(fields["sample_rate"]), round(float(first) * 1e9)


def decode_with_ffmpeg(path):
    """The first audio track as ffmpeg's libvorbis decoder gives it: interleaved 16-bit samples."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-c:a", "libvorbis", "-i", path, "-map", "0:a:0", "-f", "s16le",
                          "-"], check=True, stdout=subprocess.PIPE).stdout
    return memoryview(raw).cast("h")


def differing_samples(ours, reference):
    """Samples further apart than the +-1 of a different float-to-int rounding."""
    return sum(1 for a, b in zip(ours, reference) if abs(a - b) > 1)


class Playback:
    """A player on a file with a WwiseAudioSink on a fresh manager; the texture is
    made at the size the player asks for."""

    def __init__(self, path, volume=None, request_frames=1024):
        self.manager = quorin.AudioInputMgr(request_frames)
        self.sink = _kinetto.WwiseAudioSink(self.manager)
        if volume is not None:
            self.sink.volume = volume
        self.stream = tavikio.FileStream(path)
        self.player = _kinetto.Kinetto(self.stream, self.sink)
        self.player.on_create_textures = self.create_texture
        self.errors = []
        self.player.on_error = lambda player: self.errors.append(player)

    def create_texture(self, player, width, height, *rest):
        player.bgra_texture = ostrum.OstTextureRes(width, height)

    def run_until(self, condition, timeout=60.0, on_tick=None):
        assert hostloop.run(until=condition, timeout=timeout, rate=500, on_tick=on_tick), "timed out"
        assert not self.errors

    def close(self):
        self.__dict__.clear()


@pytest.mark.parametrize("path", [VP8_STEREO_44K, VP9_MONO_48K, AUDIO_ONLY_STEREO_48K],
                         ids=["vp8 stereo 44.1k", "vp9 mono 48k", "audio only"])
def test_every_decoded_sample_reaches_the_manager_once_in_order_and_the_clock_is_the_sinks(path):
    channels, rate, first_ns = probe_audio(path)
    playback = Playback(path, volume=0.25, request_frames=512)
    manager, player = playback.manager, playback.player
    clock_checks = []

    def check_clock():
        if player.state != State.PLAYING:
            return
        before = manager.received_samples // channels
        media_time = player.media_time
        after = manager.received_samples // channels
        # The sink counts a pull's frames just before the manager records them.
        latest = first_ns + (after + 512) * 10**9 // rate
        clock_checks.append(first_ns + before * 10**9 // rate <= media_time <= latest)

    assert player.audio_sink is playback.sink
    playback.run_until(lambda: player.state == State.DONE, on_tick=check_clock)
    assert manager.starts[0][0] == channels and manager.starts[0][2] == rate
    assert manager.volumes == [0.25, 0.25], "the volume set before the start goes with the start"
    assert (len(manager.starts), manager.stop_count, manager.started) == (1, 1, False), "the end stops the input"
    assert manager.bad_pull_count == 0
    assert len(clock_checks) > 50 and all(clock_checks), "media time is the sink's position"

    reference = decode_with_ffmpeg(path)
    received = memoryview(manager.received).cast("h")
    assert len(received) == len(reference), "every decoded sample once"
    assert differing_samples(received, reference) == 0, "in order"
    assert player.media_time == first_ns + len(received) // channels * 10**9 // rate
    playback.close()


def test_seek_rebases_the_clock_on_the_sinks_marker():
    channels, rate, _ = probe_audio(VP8_STEREO_44K)
    playback = Playback(VP8_STEREO_44K)
    manager, player = playback.manager, playback.player
    playback.run_until(lambda: player.state == State.PLAYING and player.media_time > 500 * 10**6)
    target = 2 * 10**9
    player.seek(target)
    received_at_seek = manager.received_samples
    playback.run_until(lambda: player.state == State.PLAYING)
    # The position follows the pulls: the marker is taken by the next ones.
    pulls = manager.pull_count
    playback.run_until(lambda: manager.pull_count >= pulls + 2)
    rebased = player.media_time
    assert target - 500 * 10**6 <= rebased <= target + 500 * 10**6, rebased
    playback.run_until(lambda: player.state == State.DONE)
    assert len(manager.starts) == 1, "the input keeps running across the seek"
    handed_over = (manager.received_samples - received_at_seek) // channels
    assert handed_over > 0
    # The position counts on from the marker, to the end of the file.
    end = player.media_time
    assert abs(end - 3003 * 10**6) < 100 * 10**6, end
    playback.close()


def test_destroyed_player_stops_the_input_and_the_sink_plays_for_the_next_player():
    playback = Playback(AUDIO_ONLY_STEREO_48K)
    manager = playback.manager
    playback.run_until(lambda: manager.received_samples > 48000)
    # A new file on the same player: the old controller stops the sink first.
    playback.player.__init__(tavikio.FileStream(VP9_MONO_48K), playback.sink)
    assert manager.stop_count == 1
    manager.clear_received()
    playback.run_until(lambda: playback.player.state == State.DONE)
    assert [start[0::2] for start in manager.starts] == [(2, 48000), (1, 48000)]
    assert len(memoryview(manager.received).cast("h")) == len(decode_with_ffmpeg(VP9_MONO_48K))
    stops = manager.stop_count
    del playback.player
    gc.collect()
    hostloop.run(until=lambda: manager.stop_count > stops, timeout=30, rate=500)
    assert manager.stop_count == stops + 1, "the deleter stops the sink with the controller"
    playback.close()


def test_paused_player_pulls_nothing_from_the_queue():
    playback = Playback(AUDIO_ONLY_STEREO_48K)
    manager, player = playback.manager, playback.player
    playback.run_until(lambda: player.state == State.PLAYING and manager.received_samples > 0)
    player.pause()
    pulls, received = manager.pull_count, manager.received_samples
    hostloop.run(until=lambda: manager.pull_count > pulls + 20, timeout=30, rate=500)
    assert manager.pull_count > pulls + 20 and manager.received_samples == received
    held = player.media_time
    player.resume()
    playback.run_until(lambda: player.media_time > held)
    playback.close()
