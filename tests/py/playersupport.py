"""Shared support of the player's script tests: the modules, the fixture paths,
the leak check, the host loop and the reference pictures decoded by ffmpeg."""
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
import tavik  # noqa: E402
import tavikio  # noqa: E402

FIXTURES = os.environ.get("KINETTO_FIXTURES_DIR") or os.path.join(os.path.dirname(__file__), "..", "fixtures")
SHARED_MEDIA = os.environ.get("KINETTO_SHARED_MEDIA_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "shared", "media", "real")

State = _kinetto.State
ALPHA_VORBIS = os.path.join(FIXTURES, "player_vp9_alpha_vorbis.webm")  # 160x120, 2.5 s
VP9_ONLY = os.path.join(FIXTURES, "playback_vp9.webm")  # 160x120, 2 s, no audio
VP8_VORBIS = os.path.join(FIXTURES, "playback_vp8_vorbis.webm")  # 160x120, 3 s
VORBIS_ONLY = os.path.join(FIXTURES, "player_vorbis_only.webm")  # 1 s, no video
VP8_VIDEO = os.path.join(FIXTURES, "player_vp8_video.webm")  # 160x120 4:2:0, 2 s, no audio


def fixture_path(name):
    return os.path.join(FIXTURES, name)


def shared_media(relative):
    path = os.path.join(SHARED_MEDIA, relative)
    if not os.path.exists(path):
        pytest.skip("shared media file %s is not here" % relative)
    return path


def counters():
    return (tavik.live_tracked_blocks(), tavik.live_objects(), tavik.live_wrappers(), tavik.tracking_errors(),
            tavik.listener_count())


def settle(start, timeout=30.0):
    """Pumps host events until the counters are back at `start` (the deleter drops
    its records at host events) or the time runs out; returns the counters."""
    gc.collect()
    hostloop.run(until=lambda: counters() == start, timeout=timeout, rate=500)
    return counters()


_warmed_up = False


def warm_up():
    """Creates the one controller deleter (a host event listener for good) by
    destroying one player, so that tests start from a steady listener count."""
    global _warmed_up
    if _warmed_up:
        return
    blocks = tavik.live_tracked_blocks()
    try:
        _kinetto.Kinetto(None)
    except ValueError:
        pass
    hostloop.run(until=lambda: tavik.live_tracked_blocks() == blocks, timeout=10, rate=500)
    _warmed_up = True


@pytest.fixture
def leak_free():
    """Tracked blocks, live host objects, wrappers and listeners return to their start values."""
    warm_up()
    gc.collect()
    start = counters()
    yield
    tavik.clear_allocation_failures()
    tavikio.set_speed(1.0)
    end = settle(start)
    assert end == start, "(blocks, objects, wrappers, tracking errors, listeners) went from %s to %s" % (start, end)


def live(class_name):
    return tavik.live_objects("_kinetto." + class_name)


def run_until(condition, timeout=30.0, rate=500.0):
    assert hostloop.run(until=condition, timeout=timeout, rate=rate), "timed out"


def play(path, sink=True, texture=None, **callbacks):
    """A player over a file stream, with a new waveOut sink unless told otherwise."""
    stream = tavikio.FileStream(path)
    audio_sink = _kinetto.WaveOutAudioSink() if sink else None
    player = _kinetto.Kinetto(stream, audio_sink)
    if texture is not None:
        player.bgra_texture = texture
    for name, callback in callbacks.items():
        setattr(player, name, callback)
    return player, stream


# --- reference pictures ---

def _clamp(value):
    return 0 if value < 0 else 255 if value > 255 else value


def _to_bgra(y_plane, u_plane, v_plane, a_plane, width, height):
    """Studio-range BT.601 in 16.16 fixed point, one chroma sample per 2x2 pixels."""
    out = bytearray(width * height * 4)
    chroma_width = (width + 1) >> 1
    last_chroma_row = max(1, height >> 1) - 1
    index = 0
    for y in range(height):
        chroma_row = min(y >> 1, last_chroma_row) * chroma_width
        for x in range(width):
            c = y_plane[y * width + x] - 16
            d = u_plane[chroma_row + (x >> 1)] - 128
            e = v_plane[chroma_row + (x >> 1)] - 128
            out[index] = _clamp((76283 * c + 132251 * d + 32768) >> 16)
            out[index + 1] = _clamp((76283 * c - 25624 * d - 53280 * e + 32768) >> 16)
            out[index + 2] = _clamp((76283 * c + 104595 * e + 32768) >> 16)
            out[index + 3] = a_plane[y * width + x] if a_plane is not None else 255
            index += 4
    return bytes(out)


def decoded_pictures(path, width, height, alpha):
    """[(timestamp ns, raw planes)] for every picture of the file, decoded by
    ffmpeg through libvpx (4:2:0, with the alpha plane when the file has one)."""
    codec = "libvpx-vp9" if b"V_VP9" in open(path, "rb").read(65536) else "libvpx"
    pix_fmt = "yuva420p" if alpha else "yuv420p"
    raw = subprocess.run(["ffmpeg", "-v", "error", "-c:v", codec, "-i", path, "-map", "0:v:0", "-f", "rawvideo",
                          "-pix_fmt", pix_fmt, "-fps_mode", "passthrough", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    times = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                            "-of", "default=noprint_wrappers=1:nokey=1", path],
                           check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    timestamps = sorted(round(float(value) * 1e9) for value in times)
    luma = width * height
    chroma = ((width + 1) >> 1) * ((height + 1) >> 1)
    frame_size = luma + 2 * chroma + (luma if alpha else 0)
    assert len(raw) == frame_size * len(timestamps), "ffmpeg and ffprobe disagree on the picture count"
    return [(timestamp, raw[index * frame_size:(index + 1) * frame_size]) for index, timestamp in enumerate(timestamps)]


def to_bgra(frame, width, height, alpha):
    """The BGRA8 picture of one decoded frame's planes."""
    luma = width * height
    chroma = ((width + 1) >> 1) * ((height + 1) >> 1)
    return _to_bgra(frame[:luma], frame[luma:luma + chroma], frame[luma + chroma:luma + 2 * chroma],
                    frame[luma + 2 * chroma:] if alpha else None, width, height)


def reference_pictures(path, width, height, alpha):
    """[(timestamp ns, BGRA bytes)] for every picture of the file, converted by
    the formula the module documents."""
    return [(timestamp, to_bgra(frame, width, height, alpha))
            for timestamp, frame in decoded_pictures(path, width, height, alpha)]


def average_color(pixels):
    """(R, G, B, A) means / 255 of BGRA bytes."""
    count = len(pixels) // 4
    blue, green, red, alpha = (sum(pixels[channel::4]) for channel in range(4))
    return (red / count / 255, green / count / 255, blue / count / 255, alpha / count / 255)
