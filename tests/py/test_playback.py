"""End to end: a script plays WebM files through the module in the stand-in
host, with a texture and a waveOut sink, and the pictures the texture held and
the sound the device played are compared with ffmpeg's decode of the same
file (libvpx and libvorbis), converted by the module's documented formula."""
import subprocess

import pytest

from playersupport import (ALPHA_VORBIS, VP8_VIDEO, VP8_VORBIS, VP9_ONLY, State, _kinetto, average_color,  # noqa: F401
                           decoded_pictures, hostloop, leak_free, ostrum, play, reference_pictures, run_until,
                           shared_media, tavik, tavikio, to_bgra)

pytestmark = pytest.mark.usefixtures("leak_free")

_references = {}


def references(path, width, height, alpha):
    key = (path, width, height, alpha)
    if key not in _references:
        pictures = reference_pictures(path, width, height, alpha)
        _references[key] = (pictures, {pixels: index for index, (_, pixels) in enumerate(pictures)})
    return _references[key]


def watch(player, texture, index, until, timeout=60.0):
    """Plays until `until()`, noting after every host event which reference
    picture the texture holds (None: none written yet) and the state."""
    seen, states = [], []

    def note():
        seen.append(index.get(texture.pixels()) if texture.write_count else -1)
        states.append(player.state)

    assert hostloop.run(until=until, timeout=timeout, rate=300, on_tick=note), "timed out"
    return seen, states


FIXTURE_CASES = [
    # (file, width, height, alpha, with a sink, speed)
    (ALPHA_VORBIS, 160, 120, True, True, 2.0),
    (VP8_VORBIS, 160, 120, False, True, 2.0),
    (VP8_VIDEO, 160, 120, False, False, 2.0),
]


@pytest.mark.parametrize("path,width,height,alpha,sink,speed", FIXTURE_CASES,
                         ids=["vp9 alpha vorbis", "vp8 vorbis", "vp8 video only"])
def test_a_fixture_plays_to_done_showing_decoded_pictures_in_order(path, width, height, alpha, sink, speed):
    pictures, index = references(path, width, height, alpha)
    tavikio.set_speed(speed)
    texture = ostrum.OstTextureRes(width, height)
    player, stream = play(path, sink=sink, texture=texture)
    seen, states = watch(player, texture, index, lambda: player.state == State.DONE)
    shown = [picture for picture in seen if picture != -1]
    assert None not in shown, "the texture held a picture that the decoder did not make"
    assert shown == sorted(shown), "pictures went backwards"
    # The last pictures may be dropped when the host falls behind, never most of them.
    assert shown[-1] >= len(pictures) - 5
    assert len(set(shown)) >= len(pictures) // 2
    assert texture.write_count >= len(set(shown))
    assert texture.average_color == pytest.approx(average_color(texture.pixels()), abs=1e-6)
    assert player.media_time >= pictures[-1][0]
    player.validate()


def test_pictures_shown_are_due_and_pause_freezes_clock_and_picture():
    pictures, index = references(ALPHA_VORBIS, 160, 120, True)
    texture = ostrum.OstTextureRes(160, 120)
    player, stream = play(ALPHA_VORBIS, texture=texture)
    run_until(lambda: player.state == State.PLAYING and player.media_time > 800_000_000)
    player.pause()
    for _ in range(5):
        tavik.pump()
    frozen_time, frozen_picture, writes = player.media_time, texture.pixels(), texture.write_count
    hostloop.run(timeout=0.3)
    assert player.is_paused and player.media_time == frozen_time
    assert texture.pixels() == frozen_picture and texture.write_count == writes
    shown = index[frozen_picture]
    interval = pictures[1][0] - pictures[0][0]
    assert pictures[shown][0] <= frozen_time + interval  # the picture was due, not one from the future
    player.resume()
    assert not player.is_paused
    run_until(lambda: player.state == State.DONE)


def test_seek_shows_no_picture_from_before_the_target_cue():
    pictures, index = references(ALPHA_VORBIS, 160, 120, True)
    tavikio.set_speed(2.0)
    texture = ostrum.OstTextureRes(160, 120)
    player, stream = play(ALPHA_VORBIS, texture=texture)
    run_until(lambda: player.state == State.PLAYING and texture.write_count > 0)
    target = 1_500_000_000
    player.seek(target)
    assert player.state == State.INITIAL_BUFFERING
    before_seek = index[texture.pixels()]
    seen, states = watch(player, texture, index, lambda: player.state == State.DONE)
    after = [picture for picture, state in zip(seen, states) if state >= State.PLAYING and picture != before_seek]
    assert after and None not in after
    first = after[0]
    # Key frames and cues every second: nothing before the cue at 1 s is shown, and
    # pictures before the target are decoded only (a loaded host may drop a few more).
    assert 1_000_000_000 <= pictures[first][0] + 3_000_000 and pictures[first][0] <= target + 500_000_000
    assert after == sorted(after)
    player.validate()


def test_played_sound_matches_ffmpegs_decode():
    reference = subprocess.run(["ffmpeg", "-v", "error", "-c:a", "libvorbis", "-i", ALPHA_VORBIS, "-f", "s16le", "-"],
                               check=True, stdout=subprocess.PIPE).stdout
    tavikio.set_speed(4.0)
    tavikio.take_audio_capture()
    tavikio.start_audio_capture()
    try:
        player, stream = play(ALPHA_VORBIS)
        run_until(lambda: player.state == State.DONE)
    finally:
        tavikio.stop_audio_capture()
    segments = tavikio.take_audio_capture()
    assert [(channels, rate) for channels, rate, _ in segments] == [(2, 48000)]
    played = segments[0][2]
    assert len(played) == len(reference)
    samples = memoryview(played).cast("h")
    expected = memoryview(reference).cast("h")
    assert max(abs(a - b) for a, b in zip(samples, expected)) <= 1


def test_looped_playback_goes_on_past_two_durations():
    tavikio.set_speed(8.0)
    stream = tavikio.FileStream(VP9_ONLY)
    player = _kinetto.Kinetto(stream, None, 0, True)
    run_until(lambda: player.duration > 0)
    duration = player.duration
    run_until(lambda: player.media_time > 2 * duration, timeout=60)
    assert player.state in (State.PLAYING, State.BUFFERING, State.FINISHING_BUFFERING)
    player.validate()


REAL_CASES = [
    # (file under the shared media, width, height, alpha, speed)
    ("nestegg/dancer1.webm", 640, 360, True, 4.0),
    ("node-ebml/test.webm", 320, 240, False, 2.0),
    ("mediabunny/transparency.webm", 1280, 720, True, 1.0),
]


@pytest.mark.parametrize("relative,width,height,alpha,speed", REAL_CASES, ids=[case[0] for case in REAL_CASES])
def test_a_real_file_plays_to_done_and_ends_on_one_of_its_last_pictures(relative, width, height, alpha, speed):
    path = shared_media(relative)
    decoded = decoded_pictures(path, width, height, alpha)
    tavikio.set_speed(speed)
    texture = ostrum.OstTextureRes(2, 2)
    sizes, states = [], []

    def create(p, w, h):
        sizes.append((w, h))
        texture.resize(w, h)

    player, stream = play(path, texture=texture, on_create_textures=create,
                          on_state_change=lambda p: states.append(p.state))
    run_until(lambda: player.state == State.DONE, timeout=120)
    assert sizes == [(width, height)]
    assert player.get_video_info() == {"width": width, "height": height, "hasAlpha": int(alpha)}
    shown = texture.pixels()
    # The last picture, unless the host fell behind at the end: then one just before it.
    candidates = (to_bgra(frame, width, height, alpha) for _, frame in reversed(decoded[-5:]))
    assert any(candidate == shown for candidate in candidates)
    assert texture.average_color == pytest.approx(average_color(shown), abs=1e-6)
    assert states[-1] == State.DONE and State.PLAYING in states
    player.validate()
