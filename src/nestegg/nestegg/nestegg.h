/*
 * nestegg-compatible WebM demultiplexer API.
 *
 * Offers the libnestegg C functions the WebM reader uses, with libnestegg's
 * names, types and return codes, implemented over libwebm's webm::WebmParser.
 * All functions return 0 on success and -1 on failure unless said otherwise.
 *
 * Threads: a context is used by one thread at a time. A packet, once handed
 * out, is independent of its context: it may be read and freed on any thread
 * while the context goes on parsing, and it may outlive the context.
 */
#ifndef NESTEGG_NESTEGG_H
#define NESTEGG_NESTEGG_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NESTEGG_TRACK_VIDEO 0       /* Track is of type video. */
#define NESTEGG_TRACK_AUDIO 1       /* Track is of type audio. */
#define NESTEGG_TRACK_UNKNOWN INT_MAX /* Track is of another type. */

#define NESTEGG_CODEC_VP8 0         /* "V_VP8" */
#define NESTEGG_CODEC_VORBIS 1      /* "A_VORBIS" */
#define NESTEGG_CODEC_VP9 2         /* "V_VP9" */
#define NESTEGG_CODEC_OPUS 3        /* "A_OPUS" */
#define NESTEGG_CODEC_UNKNOWN INT_MAX

#define NESTEGG_VIDEO_MONO 0
#define NESTEGG_VIDEO_STEREO_LEFT_RIGHT 1
#define NESTEGG_VIDEO_STEREO_BOTTOM_TOP 2
#define NESTEGG_VIDEO_STEREO_TOP_BOTTOM 3
#define NESTEGG_VIDEO_STEREO_RIGHT_LEFT 11

#define NESTEGG_SEEK_SET 0          /* Seek offset relative to the start. */
#define NESTEGG_SEEK_CUR 1          /* Seek offset relative to the current position. */
#define NESTEGG_SEEK_END 2          /* Seek offset relative to the end. */

#define NESTEGG_LOG_DEBUG 1
#define NESTEGG_LOG_INFO 10
#define NESTEGG_LOG_WARNING 100
#define NESTEGG_LOG_ERROR 1000
#define NESTEGG_LOG_CRITICAL 10000

#define NESTEGG_PACKET_HAS_KEYFRAME_FALSE 0
#define NESTEGG_PACKET_HAS_KEYFRAME_TRUE 1
#define NESTEGG_PACKET_HAS_KEYFRAME_UNKNOWN 2

typedef struct nestegg nestegg;               /* Opaque demuxer context. */
typedef struct nestegg_packet nestegg_packet; /* Opaque block of one track. */

/* User supplied I/O. */
typedef struct {
  /* Read exactly length bytes into buffer. Returns 1 when all bytes were
     read, 0 at the end of the data (the bytes of a short read are not used)
     and -1 on an error. */
  int (*read)(void *buffer, size_t length, void *userdata);
  /* Seek to offset relative to whence (NESTEGG_SEEK_*). Returns 0 on
     success; any other value is a failure. */
  int (*seek)(int64_t offset, int whence, void *userdata);
  /* Current position in bytes from the start, or a negative value. */
  int64_t (*tell)(void *userdata);
  void *userdata;
} nestegg_io;

/* Parameters of a video track. */
typedef struct {
  unsigned int stereo_mode;    /* NESTEGG_VIDEO_* */
  unsigned int width;          /* PixelWidth */
  unsigned int height;         /* PixelHeight */
  unsigned int display_width;  /* DisplayWidth, else the pixel width */
  unsigned int display_height; /* DisplayHeight, else the pixel height */
  unsigned int crop_bottom;
  unsigned int crop_top;
  unsigned int crop_left;
  unsigned int crop_right;
  unsigned int alpha_mode;     /* AlphaMode: 1 when blocks carry alpha as addition 1 */
} nestegg_video_params;

/* Parameters of an audio track. */
typedef struct {
  double rate;            /* SamplingFrequency in Hz (8000 when absent) */
  unsigned int channels;  /* Channels (1 when absent) */
  unsigned int depth;     /* BitDepth (0 when absent) */
  uint64_t codec_delay;   /* CodecDelay in ns */
  uint64_t seek_preroll;  /* SeekPreRoll in ns */
} nestegg_audio_params;

/* Logging callback; may be null. */
typedef void (*nestegg_log)(nestegg *context, unsigned int severity,
                            char const *format, ...);

/* Opens a WebM stream: parses the header up to the first Cluster.
   Fails when no Cluster is reached or the file has no track.
   max_offset: stop looking for the first Cluster beyond this byte offset;
   -1 for no limit. On failure *context is null. */
int nestegg_init(nestegg **context, nestegg_io io, nestegg_log callback,
                 int64_t max_offset);

/* Destroys a context; packets already handed out stay valid. */
void nestegg_destroy(nestegg *context);

/* Segment Duration times TimecodeScale, in ns. Fails when the segment has no
   Duration, the scale is 0, or the Duration is NaN, negative, not below 2^64
   or its integer part exceeds (2^64 - 1) / scale. */
int nestegg_duration(nestegg *context, uint64_t *duration);

/* TimecodeScale in ns per tick (1000000 when absent). */
int nestegg_tstamp_scale(nestegg *context, uint64_t *scale);

/* Number of tracks; tracks are numbered from 0 in TrackEntry order. */
int nestegg_track_count(nestegg *context, unsigned int *tracks);

/* Moves the stream to the Cluster of the last cue point at or before tstamp
   (ns) that lists track, else to the first cue point listing it. Loads the
   Cues through the SeekHead when none were met yet. Fails without Cues, when
   no cue point lists the track, or when the stream seek fails; reading then
   goes on where it was. A successful seek clears a read error and the end of
   the data. */
int nestegg_track_seek(nestegg *context, unsigned int track, uint64_t tstamp);

/* NESTEGG_TRACK_VIDEO, NESTEGG_TRACK_AUDIO, NESTEGG_TRACK_UNKNOWN, or -1
   for a bad track number. */
int nestegg_track_type(nestegg *context, unsigned int track);

/* NESTEGG_CODEC_*, or -1 for a bad track number. */
int nestegg_track_codec_id(nestegg *context, unsigned int track);

/* Number of codec-private items: for Vorbis the first byte of CodecPrivate
   plus 1 (fails above 3, or when CodecPrivate is missing or empty); for Opus
   1; fails for every other codec. */
int nestegg_track_codec_data_count(nestegg *context, unsigned int track,
                                   unsigned int *count);

/* Item `item` of the codec-private data: for Vorbis the Xiph-laced headers,
   for Opus the whole CodecPrivate. *data points into the context and is valid
   until nestegg_destroy. Sets *data to null and *length to 0 first. */
int nestegg_track_codec_data(nestegg *context, unsigned int track,
                             unsigned int item, unsigned char **data,
                             size_t *length);

/* Zeroes *params, then fills it; fails for a track that is not video. */
int nestegg_track_video_params(nestegg *context, unsigned int track,
                               nestegg_video_params *params);

/* Zeroes *params, then fills it; fails for a track that is not audio. */
int nestegg_track_audio_params(nestegg *context, unsigned int track,
                               nestegg_audio_params *params);

/* Reads the next block. Returns 1 with a packet in *packet, 0 at the end of
   the data (a short read, or the end of the first Segment), -1 on an error
   (a stream error, malformed data, an absurd element size). Both outcomes are
   sticky until a successful seek. Blocks of tracks the header does not
   describe are passed over. */
int nestegg_read_packet(nestegg *context, nestegg_packet **packet);

/* Frees a packet; null is allowed. */
void nestegg_free_packet(nestegg_packet *packet);

/* NESTEGG_PACKET_HAS_KEYFRAME_*, or -1 for a null packet: a SimpleBlock's
   keyframe flag; for a BlockGroup FALSE when it references another block,
   else UNKNOWN. */
int nestegg_packet_has_keyframe(nestegg_packet *packet);

/* Track number (0-based, as nestegg_track_*) of the packet. */
int nestegg_packet_track(nestegg_packet *packet, unsigned int *track);

/* (Cluster Timecode + block timecode) * TimecodeScale, in ns; a block that
   would lie before 0 is given 0. */
int nestegg_packet_tstamp(nestegg_packet *packet, uint64_t *tstamp);

/* Number of frames in the packet (more than 1 for a laced block). */
int nestegg_packet_count(nestegg_packet *packet, unsigned int *count);

/* Frame `item` of the packet. Sets *data to null and *length to 0 first. */
int nestegg_packet_data(nestegg_packet *packet, unsigned int item,
                        unsigned char **data, size_t *length);

/* The BlockAddition with BlockAddID id (1 for alpha). Sets *data to null
   and *length to 0 first; fails when the packet has no such addition. */
int nestegg_packet_additional_data(nestegg_packet *packet, unsigned int id,
                                   unsigned char **data, size_t *length);

/* 1 when Cues were met or are announced by the SeekHead, else 0. */
int nestegg_has_cues(nestegg *context);

#ifdef __cplusplus
}
#endif

#endif /* NESTEGG_NESTEGG_H */
