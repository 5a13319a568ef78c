/* libVantrel: the media engine's exported C interface.
 *
 * Objects cross this boundary as opaque handles (void*). A handle made by a
 * *_Create function belongs to the caller until the matching *_Release.
 * Every function that takes a handle returns 0 (null for pointers) when the
 * handle is null and touches nothing. Results: 1 success, 0 failure.
 * Times are microseconds (uint64_t), delays signed microseconds (int64_t).
 * Paths and names are UTF-8.
 *
 * Paths: a file read by path (Info_Open, Player_Open/OpenEx, Converter_Open's
 * input, Merger_AddTask, subtitle, watermark picture and font files) must be
 * a regular file; an output path (Converter_Open's output, Merger_Open,
 * Recorder_Open) must name a regular file, a character device such as
 * /dev/null, or nothing yet in an existing folder. Anything else (a folder,
 * a named pipe, a socket, a disk, a missing file) is refused at once with 0:
 * nothing that could make the call wait is opened.
 *
 * Pipeline flags (the flags of Info_Create and Converter_Create): 0x1 video,
 * 0x2 audio, 0x4 still images first, 0x8 embedded subtitles, 0x10 external
 * subtitle file, 0x20 closed captions, 0x40 video effect, 0x80 audio effect,
 * 0x100 watermark.
 *
 * Converter: Converter_Open(h, input, output, container, settings) checks the
 * input first and creates the output file only when the converter opened; an
 * output path that names the input is refused; a failed open leaves no file.
 * A file already at the output path is emptied only when the run writes; a
 * file the open made is removed with the converter if nothing was written.
 * A source with sound is refused when the audio codec asked (the settings',
 * else the container's default) cannot be encoded: no silent output.
 * Whether a conversion produced a whole file is told by Converter_Stop (and by
 * Converter_Close when it ends the run itself): 1 when the header, every
 * packet and the trailer were written and the whole input (or split range)
 * was converted; 0 when a write failed (a full disk, an output the container
 * cannot take), when the header could not be written (Converter_Start then
 * returns 0 too), when the input file failed while being read or ended
 * before its own header or index says (a cut MP4 or MKV: what was there is
 * converted and stays in the output), when an output with video got no
 * picture (a split range past the input's pictures), when the run was
 * stopped before its end, and when nothing was converted since the open (no
 * Converter_Start, or one that failed). Poll
 * Converter_IsCompleted, then call Converter_Stop and keep the file only on 1,
 * or keep what there was of a cut input: after a Stop that answered 0,
 * Converter_InputEndedEarly answers 1 when the output was written whole (header,
 * every packet, trailer) and only the input gave out (ended before its own
 * header or index says, or failed while being read) or was at fault in its
 * own time stamps: pictures it put out of time order were let go, and
 * Converter_GetLostPictures(h, times, count) answers how many, writing the
 * input times (microseconds, on the line the input plays on) of the first of
 * them, at most count, to times.
 * The input is also counted apart from its reading (every program and
 * stream of a TS, bytes that cannot be read); what of it is missing from an
 * output written whole makes Converter_Stop answer 0: its pictures are
 * added to Converter_GetLostPictures, and Converter_GetLostSound(h) answers
 * the microseconds of its sound missing. For a TS the count knows which
 * stretch of the input lacks them (a piece between two changes of the
 * program tables, or bytes that could not be read), not which of that
 * stretch's pictures: their times are laid evenly over the stretch's span
 * on the line, from where the picture before it ends to the first picture
 * after it. Of other containers the count knows no places: their missing
 * pictures get no time, and the entries of times past those written are
 * left as they were. The times written are in rising order.
 * Converter_InputReadFailed answers 1 when the input failed while being read,
 * which tells that from a cut input. All three keep their answer until the
 * next run or open; a second Converter_Stop (or the Converter_Close after it)
 * gives the same answer as the first.
 *
 * Merger: Merger_Open(h, output, container, settings) sets up the output and
 * its encoders (no file is left by an open that failed); after Merger_Start
 * each Merger_AddTask(h, input, start, length, settings) converts one segment
 * onto the output's time line, one picture after the previous segment's
 * last. A task is refused before Start, while the previous one runs (poll
 * Merger_IsCompleted) and when its input cannot be used or lacks a stream
 * the output carries; a refused task leaves the previous one as it was.
 * Merger_Stop tells whether the output is whole, as Converter_Stop does (a
 * run stopped inside a task is not); a stopped merger is opened again.
 * Until the merger stops, the file at the output path is left as it was and
 * may be a task's input; the output is written to a hidden file beside it
 * (never taken as an input) that takes the path's place when Merger_Stop (or
 * Merger_Close, or the last Merger_Release) ends a whole run, and is removed
 * otherwise.
 *
 * Recorders: Recorder_Create records on a worker thread, SRecorder_Create
 * inside the write calls; both are then used with the Recorder_ functions.
 * Recorder_WriteVideoFrame/WriteAudioFrame take a frame handle while
 * recording: its frame is referenced when its buffers are counted and copied
 * otherwise, so the caller may reuse its memory when the call returns.
 * Untimed frames are stamped with the time since Start, pauses left out.
 * A picture whose planes or lines do not fit its format and size is refused
 * (NV12/NV21 given with plane 0 only take their chroma from right after the
 * luma). Recorder_Stop drains the encoders and writes the trailer (1: a whole
 * file); Recorder_Start after it records a new file into the same output.
 *
 * Player: Player_Create(0xFFFFFFFF), Player_Open, Player_SetVideoFrameHandle
 * (BGRA pictures at most 2048 x 1536, delivered on the player's worker),
 * Player_Play. A frame callback may call the player back (Pause, Seek,
 * GetPlayTime, ...); Player_Close from inside it is refused (0). Once
 * Player_Close returns no callback runs any more. Player_FrameStep moves at
 * most 1000 pictures per call; Player_ChangeSpeed keeps 25..400 (percent).
 * Player_CaptureVideoImage returns the shown picture as a BMP file like
 * Info_GetVideoImage; give it back with Player_FreeVideoImage.
 *
 * Overlay settings of the player and the media information (subtitle style,
 * watermark, captions) answer 1 only when they took: a watermark picture that
 * does not decode or a font file that cannot be opened as a font gives 0 and
 * the previous one stays; EnableClosedCaption(h, 1) gives 0 for pictures
 * captions are not read from (other than MPEG-2, MPEG-4 and H.264). Config_
 * functions record what they are given, but a path only when it names a
 * readable regular file and a font file only when it opens as a font; else
 * they answer 0 and keep what they had. A conversion that cannot use the
 * content goes on without it: pictures or subtitles that do not decode are
 * left out, and a font file that can no longer be used when the conversion
 * opens leaves the font chosen by name (or the default), with a log line.
 *
 * Media information: texts returned by the Info_Get*Name, *Title, *Language,
 * Info_GetFormatName, Info_GetProgrName and Info_GetMetaData functions belong
 * to the handle and stay valid until the next Info_Open, Info_Close,
 * Info_Set*Index, Info_SetSubtlFile/Stream or Info_EnableClosedCaption.
 * Info_GetMetaData(h, "cover_image") is no text: it is the address of the
 * cover picture's data pointer, followed by its size (int), valid while the
 * file stays open.
 * Info_GetVideoImage returns a complete BMP file in memory (54-byte header,
 * 32-bit BGRA pixels, rows top-down), each side at most 8192 pixels; give it
 * back with Info_FreeVideoImage.
 */
#ifndef VANTREL_H
#define VANTREL_H

#include <stdint.h>

/* Inside the library base/zmexport.h defines VANTREL_API first. */
#ifndef VANTREL_API
#if defined(__GNUC__)
#define VANTREL_API __attribute__((visibility("default")))
#else
#define VANTREL_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Frame callback: user value first, then a frame handle read with the
 * Frame_ functions; valid only during the call, on the pipeline's worker. */
typedef uint32_t (*VantrelFrameHandle)(void* user, void* frame);
/* Callbacks of a caller-supplied stream. */
typedef uint32_t (*VantrelReadHandle)(void* user, uint8_t* buffer, uint32_t size);
typedef uint32_t (*VantrelWriteHandle)(void* user, const uint8_t* data, uint32_t size);
typedef uint32_t (*VantrelSeekHandle)(void* user, uint64_t position);
typedef uint64_t (*VantrelGetLengthHandle)(void* user);

#define VX_FREE(ret, name, params, call) VANTREL_API ret name params;
#define VX_RELEASE(name, iface) VANTREL_API void name(void* h);
#define VX_CALL(ret, name, iface, params, names, call) VANTREL_API ret name params;
#define VX_PATH VX_CALL
#define VX_PATH_OPT VX_CALL
#define VX_STREAM VX_CALL
#define VX_STREAM_OPT VX_CALL
#define VX_SPECIAL(ret, name, params, names) VANTREL_API ret name params;
#include "vantrel_functions.h"
#undef VX_FREE
#undef VX_RELEASE
#undef VX_CALL
#undef VX_PATH
#undef VX_PATH_OPT
#undef VX_STREAM
#undef VX_STREAM_OPT
#undef VX_SPECIAL

#ifdef __cplusplus
}
#endif

#endif
