#!/usr/bin/env python3
"""Plays a WebM file through the module `_kinetto` in the stand-in host, in
real time, the way a script of the host engine drives a player:

    stream = tavikio.FileStream(path)           # the host hands scripts its streams
    player = _kinetto.Kinetto(stream, _kinetto.WaveOutAudioSink())
    player.on_state_change = ...                # called with the player
    player.on_create_textures = ...             # called with the player, width, height
    player.on_error = ...
    # then the host's main loop delivers events; each one updates the player,
    # which writes the picture that is due into player.bgra_texture

It prints state changes and a progress line, and writes a few pictures of the
texture as PNG and the played sound as WAV into the output directory.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import wave
import zlib

import _kinetto
import hostloop
import ostrum
import tavikio

STATE_NAMES = {int(getattr(_kinetto.State, name)): name
               for name in ("UNINITIALIZED", "PARSING_METADATA", "INITIAL_BUFFERING", "PLAYING", "BUFFERING",
                            "FINISHING_BUFFERING", "DONE")}


def write_png(path, width, height, bgra):
    """An 8-bit RGBA PNG of BGRA8 pixels."""
    rows = bytearray()
    for y in range(height):
        row = bgra[y * width * 4:(y + 1) * width * 4]
        rgba = bytearray(len(row))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row[2::4], row[1::4], row[0::4], row[3::4]
        rows += b"\x00" + rgba  # filter type 0 for every row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
                  chunk(b"IEND", b""))


def write_wav(path, channels, sample_rate, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(sample_rate)
        out.writeframes(samples)


def count_pictures(path):
    """The file's picture count by ffprobe, when it is installed; else None."""
    if not shutil.which("ffprobe"):
        return None
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                             "stream=nb_read_packets", "-of", "default=noprint_wrappers=1:nokey=1", path],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return int(result.stdout.split()[0])
    except (IndexError, ValueError):
        return None


def seconds(ns):
    return ns / 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", help="a WebM file (VP8/VP9 with optional alpha, Vorbis)")
    parser.add_argument("--out", default="out", help="directory for the pictures and the sound (default: out)")
    parser.add_argument("--pictures", type=int, default=4, help="how many pictures to save (default: 4)")
    parser.add_argument("--no-audio", action="store_true", help="play the video alone against the player's clock")
    parser.add_argument("--sink", choices=("waveout", "wwise"), default="waveout",
                        help="audio through the waveOut device, or pulled by the audio module's input manager "
                             "(quorin.AudioInputMgr) through a WwiseAudioSink (default: waveout)")
    parser.add_argument("--loop", action="store_true", help="loop playback (stop with Ctrl-C)")
    parser.add_argument("--timeout", type=float, default=600.0, help="give up after this many seconds")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)

    texture = ostrum.OstTextureRes()
    errors = []
    progress = {"on_screen": False}  # a progress line waits for its line break

    def say(text):
        print(("\n" if progress["on_screen"] else "") + text)
        progress["on_screen"] = False

    def on_state_change(player):
        say("[%7.3f s] state %s" % (seconds(player.media_time), STATE_NAMES.get(player.state, player.state)))

    def on_create_textures(player, width, height):
        # The player asks for a texture of the picture's size; this one is resized in place.
        texture.resize(width, height)
        player.bgra_texture = texture

    def on_error(player):
        try:
            player.validate()
        except _kinetto.KinettoError as error:
            errors.append(str(error))
            say("error: %s" % error)

    tavikio.start_audio_capture()
    stream = tavikio.FileStream(options.file)
    manager = None
    if options.no_audio:
        sink = None
    elif options.sink == "wwise":
        import quorin
        manager = quorin.AudioInputMgr()
        sink = _kinetto.WwiseAudioSink(manager)
    else:
        sink = _kinetto.WaveOutAudioSink()
    player = _kinetto.Kinetto(stream, sink, 0, options.loop)
    player.on_state_change = on_state_change
    player.on_create_textures = on_create_textures
    player.on_error = on_error

    saved = []
    shown = set()
    last_writes = 0
    last_progress = 0.0
    started = time.monotonic()

    def on_tick():
        nonlocal last_writes, last_progress
        if texture.write_count != last_writes:
            last_writes = texture.write_count
            shown.add(last_writes)
            duration = player.duration
            due = len(saved) * duration // max(1, options.pictures - 1) if duration else 0
            if len(saved) < options.pictures - 1 and player.media_time >= due:
                name = os.path.join(options.out, "picture_%02d.png" % (len(saved) + 1))
                write_png(name, texture.width, texture.height, texture.pixels())
                saved.append((name, player.media_time))
        now = time.monotonic()
        if now - last_progress >= 0.25:
            last_progress = now
            sys.stdout.write("\r%8.3f s / %.3f s  %-19s pictures %d" % (
                seconds(player.media_time), seconds(player.duration), STATE_NAMES.get(player.state, "?"),
                texture.write_count))
            sys.stdout.flush()
            progress["on_screen"] = True

    finished = False
    try:
        finished = hostloop.run(until=lambda: player.state == _kinetto.State.DONE or errors,
                                timeout=options.timeout, rate=120, on_tick=on_tick)
    except KeyboardInterrupt:
        say("stopped")
    elapsed = time.monotonic() - started
    if texture.write_count:
        name = os.path.join(options.out, "picture_%02d.png" % (len(saved) + 1))
        write_png(name, texture.width, texture.height, texture.pixels())
        saved.append((name, player.media_time))

    info = {}
    try:
        info = player.get_video_info()
    except _kinetto.KinettoError:
        pass
    media_time, duration = player.media_time, player.duration
    del player, sink  # the deleter tears the playback down at the next host events
    hostloop.run(until=lambda: tavikio.open_audio_devices() == 0, timeout=10)
    tavikio.stop_audio_capture()
    sound = [segment for segment in tavikio.take_audio_capture() if segment[2]]
    if manager is not None and manager.starts and manager.received:
        sound = [(manager.starts[0][0], manager.starts[0][2], manager.received)]  # what the manager pulled
    wav_name = None
    if sound:
        channels, sample_rate = sound[0][0], sound[0][1]
        samples = b"".join(data for c, r, data in sound if (c, r) == (channels, sample_rate))
        wav_name = os.path.join(options.out, "audio.wav")
        write_wav(wav_name, channels, sample_rate, samples)

    pictures = count_pictures(options.file)
    say("\nsummary for %s" % options.file)
    if info:
        print("  video          %dx%d%s" % (info["width"], info["height"], ", with alpha" if info["hasAlpha"] else ""))
    print("  duration       %.3f s (played to %.3f s in %.3f s)" % (seconds(duration), seconds(media_time), elapsed))
    print("  pictures shown %d" % len(shown))
    if pictures is not None and not options.loop:
        print("  pictures dropped %d (of %d in the file)" % (max(0, pictures - len(shown)), pictures))
    for name, at in saved:
        print("  picture        %s (at %.3f s)" % (name, seconds(at)))
    if wav_name:
        total = sum(len(data) for _, _, data in sound) // 2 // sound[0][0]
        print("  sound          %s (%d Hz, %d channels, %.3f s)" % (wav_name, sound[0][1], sound[0][0],
                                                                   total / sound[0][1]))
    for error in errors:
        print("  error          %s" % error)
    return 0 if finished and not errors else 1


if __name__ == "__main__":
    sys.exit(main())
