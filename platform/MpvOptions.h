#pragma once
#include <array>

// What we ask of libmpv, in one place: the options set before mpv_initialize and the names of
// the properties and commands the player uses.
namespace selbrin::mpv {

struct Option {
    const char* name;
    const char* value;
};

// Set in this order on a fresh handle; every result is checked.
inline constexpr std::array kInitialOptions{
    Option{"config", "no"},  // no user mpv.conf: the program behaves the same everywhere
    Option{"load-scripts", "no"},
    Option{"load-stats-overlay", "no"},
    Option{"load-osd-console", "no"},
    Option{"load-auto-profiles", "no"},
    Option{"ytdl", "no"},
    Option{"osc", "no"},
    Option{"input-default-bindings", "no"},
    // Both input options off: with either on, mpv's own window takes keys or clicks and they
    // never reach our windows.
    Option{"input-vo-keyboard", "no"},
    Option{"input-cursor", "no"},
    Option{"terminal", "no"},
    Option{"idle", "yes"},         // stay alive between movies: one handle serves every open
    Option{"keep-open", "no"},     // the end of a movie ends the file (END_FILE reason EOF)
    Option{"force-window", "no"},  // no window of mpv's own when there is no picture
    Option{"keepaspect", "no"},    // the picture fills the display rectangle exactly
    Option{"hwdec", "auto-safe"},
    // Two decoder threads, not one per core: each frame thread holds frames of its own (tens of
    // MB at 720 lines on a many-core machine) and hands over work between threads; one thread
    // would leave a slow dual-core machine no headroom for 720-line H.264. A picture no larger
    // than standard definition gets one for its file (kDecoderThreadsOfFile). Measured in bench/.
    Option{"vd-lavc-threads", "2"},
    // The plain X11 output converts and scales every frame on the CPU, most of what playback
    // costs there. swscale, not zimg: zimg also shows an MPEG-2 picture of 720 x 480 in wrong
    // colours (pure red as 248,47,0, where swscale shows it within a level or two).
    Option{"sws-allow-zimg", "no"},
    // Without it mpv asks every swscale context for accurate rounding and full chroma, which
    // rules out swscale's cheap converters.
    Option{"sws-fast", "yes"},
    // Pixel replication: the whole-number scales of an automatic placement show each source
    // pixel as a block, as the picture is, with the least work.
    Option{"sws-scaler", "point"},
    // The same on the GPU output: its default scalers blend neighbouring pixels at every scale.
    Option{"scale", "nearest"},
    // A picture's alpha is not shown, as on the program's own output: the GPU output would show
    // a checkerboard through the transparent parts of a picture.
    Option{"alpha", "no"},
    // zimg still serves what swscale cannot convert, and pictures with a colour for every pixel
    // (kAllowZimg); one thread, no hand-over between threads, and pixel replication as above.
    Option{"zimg-threads", "1"},
    Option{"zimg-scaler", "point"},
    // A second of sound held by a PulseAudio server. With mpv's 100 ms the server asks for more
    // every few milliseconds, and each request wakes three of mpv's threads: a 10-second movie
    // made some 7,600 thread switches, 4,600 with this, and took 13-17 % less CPU. Stopping
    // still silences at once (the held sound is dropped), and the picture keeps time with what
    // the server reports it has played. Measured in bench/.
    Option{"pulse-buffer", "1000"},
    // A movie ends when its last sound has been played, not when it has been handed to the sound
    // server: with gapless playback (mpv's default) a file ends as soon as its sound is queued,
    // as much as the second above before it is heard, and the window would go while the movie
    // still sounds. The program plays one file at a time, so there is no gap to close.
    Option{"gapless-audio", "no"},
    // Where no sound output opens (no sound server, no card), a movie plays its length silently,
    // its clock kept by mpv's null output: without it a movie of sound only ended at once, with
    // no window and no message.
    Option{"audio-fallback-to-null", "yes"},
    // A movie file is played as that file and nothing else, whatever it holds. mpv and FFmpeg
    // follow what some files name: an EDL, a cue sheet, a playlist, an HLS or DASH manifest, an
    // ffconcat list, a reference movie, an archive, a VobSub index, an SDP description (which
    // opens network sockets). With references off, mpv refuses its own such formats and every
    // nested open FFmpeg asks of it.
    Option{"access-references", "no"},
    Option{"ordered-chapters", "no"},  // chapters of a Matroska file that live in other files
    // FFmpeg opens some references itself, past mpv (a VobSub index its .sub file, an SDP
    // description its RTP sockets). The movie reaches FFmpeg through mpv's own stream, so FFmpeg
    // needs no protocol at all: a list naming none refuses every one.
    Option{"demuxer-lavf-o", "protocol_whitelist=none"},
    // Nothing beside the movie is opened: no subtitles drawn over the picture, no sound or cover
    // picture from another file.
    Option{"autoload-files", "no"},
    Option{"sub-auto", "no"},
    Option{"audio-file-auto", "no"},
    Option{"cover-art-auto", "no"},
};

// The video output, chosen once for the program's life: the GPU where there is one, else the
// program's own (kVideoOutputOwn; where that is turned off, XVideo, else plain X11). Never SDL
// (it ignores the size of the window it is given), never software GL (three times the CPU of
// plain X11).
//
// The GPU output is given its X11 context by name rather than left to probe: where no context
// works (no GPU), its probing ends with Vulkan's display context, whose failure closes file
// descriptor 0 (libmpv 0.35) whoever owns it by then, and so breaks an X connection of the
// program at a later open. Named, the context also accepts a software renderer, so the GPU
// output is listed only where the system has a GPU (a DRM render node).
inline constexpr const char* kVideoOutput = "vo";
inline constexpr const char* kVideoOutputsWithGpu = "gpu,xv,x11";
inline constexpr const char* kVideoOutputsWithoutGpu = "xv,x11";
// The GPU output and nothing else, where it is asked for by name (SELBRIN_VIDEO_OUTPUT=gpu): a
// failure to start it shows, rather than a silent fall back to another output.
inline constexpr const char* kVideoOutputGpuAlone = "gpu";
inline constexpr Option kGpuContext{"gpu-context", "x11egl"};
// mpv's output for a render context of the program's own (SoftwareVideoOutput): it converts
// and scales on the CPU as plain X11 does, but puts every picture in shared memory, on any
// local display, and its first picture comes sooner. Measured in bench/.
inline constexpr const char* kVideoOutputOwn = "libmpv";
// Set before mpv_initialize on a handle whose output is the program's own.
inline constexpr std::array kOwnOutputOptions{
    // mpv's render API takes every picture for turned as tagged, but its software renderer draws
    // it untouched, cut to the turned size, and aborts on it (mp_image_crop's assertion): mpv is
    // told to turn nothing, and the player's filters turn the picture (PictureFilters).
    Option{"video-rotate", "no"},
};

// Scripts loaded on request only (the benchmark's frame-drop counter); none by default.
inline constexpr const char* kScripts = "scripts";

// Properties.
inline constexpr const char* kWindowId = "wid";
inline constexpr const char* kPause = "pause";
inline constexpr const char* kVideoTrack = "vid";
inline constexpr const char* kDisplayWidth = "dwidth";
inline constexpr const char* kDisplayHeight = "dheight";
// The picture the video output is given, with the pixel aspect that makes its display size.
inline constexpr const char* kOutputWidth = "video-out-params/w";
inline constexpr const char* kOutputHeight = "video-out-params/h";
inline constexpr const char* kOutputPixelAspect = "video-out-params/par";
inline constexpr const char* kOutputConfigured = "vo-configured";
inline constexpr const char* kCurrentOutput = "current-vo";
inline constexpr const char* kSourceWidth = "video-params/w";  // decoded pixels, before filters
inline constexpr const char* kSourceHeight = "video-params/h";
inline constexpr const char* kSourceDisplayWidth = "video-params/dw";  // pixel aspect applied
inline constexpr const char* kSourceDisplayHeight = "video-params/dh";
inline constexpr const char* kSourcePixelAspect = "video-params/par";
inline constexpr const char* kSourceRotation = "video-params/rotate";  // degrees clockwise mpv turns it
inline constexpr const char* kVideoFilters = "vf";
inline constexpr const char* kPlaybackTime = "playback-time";
inline constexpr const char* kDuration = "duration";
inline constexpr const char* kSoundTime = "audio-pts";  // there only while sound is being played
// How far the movie has been read: a map, with the latest time read and whether the reader has
// come to the end of the file.
inline constexpr const char* kDemuxerState = "demuxer-cache-state";
inline constexpr const char* kDemuxerReadUpTo = "cache-end";
inline constexpr const char* kDemuxerAtEnd = "eof";
// The streams of the loaded file: maps with a type and, for a picture, its stored size.
inline constexpr const char* kTrackList = "track-list";
inline constexpr const char* kTrackType = "type";
inline constexpr const char* kVideoType = "video";
inline constexpr const char* kTrackWidth = "demux-w";
inline constexpr const char* kTrackHeight = "demux-h";
inline constexpr const char* kTrackRotation = "demux-rotation";  // degrees clockwise, from its display matrix
inline constexpr const char* kTrackDefault = "default";
inline constexpr const char* kTrackAlbumArt = "albumart";
// The decoder threads for the file being loaded; back to kInitialOptions' value at its end.
inline constexpr const char* kDecoderThreadsOfFile = "file-local-options/vd-lavc-threads";
// zimg in swscale's place (kInitialOptions' "sws-allow-zimg"), for a file whose decoded pixel
// format says so (FullChromaPicture). Set for the file and put back before the next: not
// file-local, which mpv puts back at the file's end and so redraws its last picture with swscale.
inline constexpr const char* kAllowZimg = "sws-allow-zimg";
inline constexpr const char* kSourcePixelFormat = "video-params/pixelformat";
// The hardware decoder in use; "no" where the picture is decoded on the CPU.
inline constexpr const char* kHardwareDecoder = "hwdec-current";
inline constexpr const char* kDecoderThreadsInEffect = "options/vd-lavc-threads";

// The output that converts and scales every frame on the CPU: cropping to the visible part saves
// it work. (The GPU and XVideo outputs scale in hardware.)
inline constexpr const char* kSoftwareOutput = "x11";

// Commands and the keys of their results.
inline constexpr const char* kLoadFile = "loadfile";
inline constexpr const char* kReplace = "replace";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kPlaylistEntryId = "playlist_entry_id";

// Hooks.
inline constexpr const char* kLoadHook = "on_load";
// After the file's streams are known, before its decoders are made.
inline constexpr const char* kPreloadedHook = "on_preloaded";

}  // namespace selbrin::mpv
