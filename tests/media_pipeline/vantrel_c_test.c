/* libVantrel seen from C through its public header only: every exported name
 * resolves, every function answers a null handle with 0, and the two things
 * the application does with the library (a thumbnail, a conversion) work.
 * Usage: vantrel_c_test <fixture folder> <scratch folder> */
#define _GNU_SOURCE
#include "vantrel.h"

#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>

#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* How many functions the list holds: the first families, then each family added since. */
static const size_t kNameCount = 221 + 1 /* Converter_InputEndedEarly */ + 1 /* Converter_InputReadFailed */ + 1 /* Converter_GetLostPictures */ + 1 /* Converter_GetLostSound */ + 108 /* Player_ */ + 23 /* Merger_ */ + 22 /* Recorder_ */ + 1 /* SRecorder_ */;

/* Every name of the list. */
static const char* const kNames[] = {
#include "vantrel_names.inc"
};

static void test_names_resolve(void)
{
    size_t n = sizeof kNames / sizeof kNames[0];
    CHECK(n == kNameCount);
    for (size_t i = 0; i < n; ++i) {
        if (!dlsym(RTLD_DEFAULT, kNames[i])) {
            fprintf(stderr, "not exported: %s\n", kNames[i]);
            ++failures;
        }
    }
    CHECK(dlsym(RTLD_DEFAULT, "vxCreateEffectEngine") != NULL);
}

/* Calls every function that takes a handle with a null handle and every
 * other argument zero: each must answer 0 (or null). */
static void test_null_handles(void)
{
    void* h = NULL;
    uint32_t on = 0, value = 0, count = 0, bytes = 0, codecId = 0, pixelFormat = 0, profile = 0;
    uint32_t level = 0, compression = 0, kbps = 0, quality = 0, width = 0, height = 0, x = 0, y = 0, rate = 0;
    uint32_t scale = 0, mode = 0, topFirst = 0, sampleFormat = 0, channels = 0, percent = 0, degrees = 0;
    uint32_t mirror = 0, pad = 0, rgb = 0, index = 0, alpha = 0, size = 0, argb = 0, stride = 0, samples = 0;
    uint32_t flag = 0, fps = 0;
    uint64_t time = 0, length = 0;
    uint64_t* times = NULL;
    int64_t delay = 0;
    double fx = 0, fy = 0, fwidth = 0, fheight = 0, offset = 0;
    const char *path = NULL, *outPath = NULL, *name = NULL, *fontPath = NULL, *text = NULL, *key = NULL;
    const char* format = NULL;
    char *effect = NULL, *newEffect = NULL;
    void *user = NULL, *stream = NULL, *outStream = NULL, *config = NULL, *view = NULL, *param = NULL;
    uint8_t *data = NULL, *buffer = NULL;
    VantrelReadHandle readFn = NULL;
    VantrelWriteHandle writeFn = NULL;
    VantrelSeekHandle seekFn = NULL;
    VantrelGetLengthHandle lengthFn = NULL;
    VantrelFrameHandle frameFn = NULL;
    void* frame = NULL; /* Recorder_Write*Frame */
    int swept = 0, frees = 0, releases = 0;
#define VX_FREE(ret, name, params, call) ++frees;
#define VX_RELEASE(name, iface)                                                                              \
    name(NULL);                                                                                              \
    ++releases;
#define VX_CALL(ret, name, iface, params, names, call)                                                       \
    ++swept;                                                                                                 \
    if (name names) {                                                                                        \
        fprintf(stderr, "null handle not refused: %s\n", #name);                                             \
        ++failures;                                                                                          \
    }
#define VX_PATH VX_CALL
#define VX_PATH_OPT VX_CALL
#define VX_STREAM VX_CALL
#define VX_STREAM_OPT VX_CALL
#define VX_SPECIAL(ret, name, params, names) VX_CALL(ret, name, iface, params, names, call)
#include "vantrel_functions.h"
#undef VX_FREE
#undef VX_RELEASE
#undef VX_CALL
#undef VX_PATH
#undef VX_PATH_OPT
#undef VX_STREAM
#undef VX_STREAM_OPT
#undef VX_SPECIAL
    CHECK((size_t)(swept + frees + releases) == kNameCount); /* every function but the free ones and releases */
    /* Real objects with null stream and path arguments. */
    void* cfg = Config_Create();
    CHECK(cfg != NULL);
    CHECK(Config_SetSubtlStream(cfg, NULL) == 0);
    CHECK(Config_SetWatermarkImageFile(cfg, NULL) == 1);
    CHECK(Config_SetWatermarkImageStream(cfg, NULL) == 1);
    Config_Release(cfg);
    void* info = Info_Create(3);
    CHECK(Info_Open(info, NULL) == 0);
    CHECK(Info_OpenStream(info, NULL) == 0);
    CHECK(Info_GetVideoImage(info, 0, 0, 0, 0) == NULL);
    Info_Release(info);
}

static uint32_t get32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The picture ffmpeg gives at the same time, as BGRA bytes. */
static uint8_t* ffmpeg_picture(const char* file, double seconds, int w, int h)
{
    char cmd[2048];
    snprintf(cmd, sizeof cmd,
             "ffmpeg -nostdin -hide_banner -loglevel error -ss %.3f -i '%s' -frames:v 1 -f rawvideo -pix_fmt bgra -",
             seconds, file);
    FILE* p = popen(cmd, "r");
    if (!p)
        return NULL;
    size_t n = (size_t)w * (size_t)h * 4;
    uint8_t* buf = malloc(n);
    size_t got = buf ? fread(buf, 1, n, p) : 0;
    pclose(p);
    if (got != n) {
        free(buf);
        return NULL;
    }
    return buf;
}

static void test_thumbnail(const char* fixtures)
{
    char file[1024];
    snprintf(file, sizeof file, "%s/clip.mp4", fixtures);
    void* info = Info_Create(3);
    CHECK(info != NULL);
    CHECK(Info_Open(info, file) == 1);
    CHECK(Info_CanSeek(info) == 1);
    uint64_t duration = Info_GetDuration(info);
    CHECK(duration > 1900000 && duration < 2100000);
    CHECK(Info_GetVideoWidth(info) == 160 && Info_GetVideoHeight(info) == 120);
    CHECK(Info_GetFormatName(info) != NULL);
    uint8_t* bmp = Info_GetVideoImage(info, 1000000, 0, 0, 0);
    CHECK(bmp != NULL);
    if (bmp) {
        CHECK(bmp[0] == 'B' && bmp[1] == 'M');
        CHECK(get32(bmp + 10) == 54);
        CHECK(get32(bmp + 18) == 160);
        CHECK((int32_t)get32(bmp + 22) == -120);
        CHECK((bmp[28] | bmp[29] << 8) == 32);
        CHECK(get32(bmp + 2) == 54 + 160 * 120 * 4);
        uint8_t* ref = ffmpeg_picture(file, 1.0, 160, 120);
        CHECK(ref != NULL);
        if (ref) {
            long diff = 0;
            for (size_t i = 0; i < 160 * 120 * 4; ++i) {
                if (i % 4 == 3)
                    continue;
                diff += labs((long)bmp[54 + i] - (long)ref[i]);
            }
            /* Same decoder and scaler as the ffmpeg program: nearly equal. */
            CHECK(diff / (160 * 120 * 3) <= 2);
            free(ref);
        }
        CHECK(Info_FreeVideoImage(info, bmp) == 1);
    }
    CHECK(Info_Close(info) == 1);
    CHECK(Info_GetDuration(info) == 0);
    CHECK(Info_GetVideoImage(info, 0, 1, 0, 0) == NULL);
    Info_Release(info);
}


/* What the player's frame callback saw. */
static atomic_int played_frames;
static atomic_ullong played_last_time;
static atomic_uint played_width;

static uint32_t on_player_frame(void* user, void* frame)
{
    (void)user;
    atomic_store(&played_last_time, Frame_GetFrameTime(frame));
    atomic_store(&played_width, Frame_GetVideoWidth(frame));
    atomic_fetch_add(&played_frames, 1);
    return 1;
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000 * 1000};
    nanosleep(&ts, NULL);
}

static uint32_t count_frame(void* user, void* frame)
{
    (void)frame;
    atomic_fetch_add((atomic_int*)user, 1);
    return 1;
}

/* Plays the file in a second player until it has delivered `pictures`: the
 * time in which a player still running would have delivered more, measured
 * by one that runs. A minute at most: only a stall takes that long. */
static int twin_has_played(const char* file, int pictures)
{
    atomic_int count = 0;
    void* twin = Player_Create(0xFFFFFFFF);
    if (!twin)
        return 0;
    int ok = Player_Open(twin, file) == 1 && Player_SetVideoFrameHandle(twin, count_frame, &count) == 1 &&
             Player_Play(twin) == 1;
    for (int i = 0; ok && i < 6000 && atomic_load(&count) < pictures; ++i)
        sleep_ms(10);
    ok = ok && atomic_load(&count) >= pictures;
    Player_Close(twin);
    Player_Release(twin);
    return ok;
}

/* Plays a clip the way the application does, through the exported functions only. */
static void test_player(const char* fixtures)
{
    char file[1024], missing[1024];
    snprintf(file, sizeof file, "%s/clip.mp4", fixtures);
    snprintf(missing, sizeof missing, "%s/no-such-file.mp4", fixtures);
    void* player = Player_Create(0xFFFFFFFF);
    CHECK(player != NULL);
    CHECK(Player_Open(player, missing) == 0);
    CHECK(Player_OpenEx(player, missing, 0, 0, 0, 0) == 0);
    CHECK(Player_OpenStreamEx(player, NULL, 0, 0, 0, 0) == 0);
    CHECK(Player_Open(player, file) == 1);
    CHECK(Player_HasVideo(player) == 1 && Player_HasAudio(player) == 1);
    CHECK(Player_GetVideoWidth(player) == 160 && Player_GetVideoHeight(player) == 120);
    CHECK(Player_GetDuration(player) > 1900000);
    CHECK(Player_SetVideoFrameHandle(player, on_player_frame, NULL) == 1);
    CHECK(Player_SetAudioVolume(player, 80) == 1);
    CHECK(Player_Play(player) == 1);
    for (int i = 0; i < 6000 && atomic_load(&played_frames) < 10; ++i)
        sleep_ms(10);
    CHECK(atomic_load(&played_frames) >= 10);
    CHECK(atomic_load(&played_width) == 160);
    CHECK(Player_Seek(player, 1500000) == 1);
    for (int i = 0; i < 6000 && atomic_load(&played_last_time) < 1500000; ++i)
        sleep_ms(10);
    CHECK(atomic_load(&played_last_time) >= 1500000);
    CHECK(Player_Pause(player) == 1);
    CHECK(Player_ShowVideoFrame(player) == 1);
    uint8_t* bmp = Player_CaptureVideoImage(player, 0, 0);
    CHECK(bmp != NULL);
    if (bmp) {
        CHECK(bmp[0] == 'B' && bmp[1] == 'M');
        CHECK(get32(bmp + 2) == 54 + 160 * 120 * 4);
        CHECK(get32(bmp + 18) == 160);
        CHECK(Player_FreeVideoImage(player, bmp) == 1);
    }
    CHECK(Player_GetPlayTime(player) >= 1400000);
    CHECK(Player_IsCompleted(player) == 0);
    CHECK(Player_Close(player) == 1);
    int after = atomic_load(&played_frames);
    CHECK(twin_has_played(file, 5));
    CHECK(atomic_load(&played_frames) == after);
    CHECK(Player_HasVideo(player) == 0);
    Player_Release(player);
}

static void test_conversion(const char* fixtures, const char* scratch)
{
    char in[1024], out[1024], cmd[3000];
    snprintf(in, sizeof in, "%s/clip.mkv", fixtures);
    snprintf(out, sizeof out, "%s/c_api_out.mp4", scratch);
    unlink(out);
    void* conv = Converter_Create(0x1B);
    void* cfg = Config_Create();
    CHECK(conv && cfg);
    CHECK(Config_SetVideoFormat(cfg, AV_CODEC_ID_H264) == 1);
    CHECK(Config_SetVideoProfile(cfg, FF_PROFILE_H264_MAIN) == 1);
    CHECK(Config_SetVideoLevel(cfg, 30) == 1);
    CHECK(Config_SetVideoInterlaced(cfg, 0, 0) == 1);
    CHECK(Config_SetAudioFormat(cfg, AV_CODEC_ID_AAC) == 1);
    CHECK(Config_SetAudioProfile(cfg, FF_PROFILE_AAC_LOW) == 1);
    CHECK(Converter_Open(conv, in, out, "mp4", cfg) == 1);
    Config_Release(cfg);
    CHECK(Converter_GetDuration(conv) > 1900000);
    CHECK(Converter_Start(conv) == 1);
    uint64_t last = 0;
    for (int i = 0; i < 6000 && !Converter_IsCompleted(conv); ++i) {
        uint64_t t = Converter_GetConvertTime(conv);
        CHECK(t >= last);
        last = t;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    CHECK(Converter_IsCompleted(conv) == 1);
    CHECK(Converter_Stop(conv) == 1);
    CHECK(Converter_Close(conv) == 1);
    Converter_Release(conv);
    snprintf(cmd, sizeof cmd,
             "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '%s' | sort | tr '\\n' ' '", out);
    FILE* p = popen(cmd, "r");
    char line[256] = {0};
    if (p) {
        if (!fgets(line, sizeof line, p))
            line[0] = 0;
        pclose(p);
    }
    CHECK(strcmp(line, "aac h264 ") == 0);
    if (strcmp(line, "aac h264 ") != 0)
        fprintf(stderr, "ffprobe saw: %s\n", line);
}

/* Runs ffprobe with args on file and gives its first line of output. */
static void probe_line(const char* args, const char* file, char* line, size_t size)
{
    char cmd[3000];
    snprintf(cmd, sizeof cmd, "ffprobe -v error %s '%s'", args, file);
    line[0] = 0;
    FILE* p = popen(cmd, "r");
    if (!p)
        return;
    if (!fgets(line, (int)size, p))
        line[0] = 0;
    pclose(p);
    line[strcspn(line, "\n")] = 0;
}

static int wait_merger_task(void* merger)
{
    for (int i = 0; i < 24000; ++i) {
        if (Merger_IsCompleted(merger) == 1)
            return 1;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    return 0;
}

/* The same clip twice, one after the other, through the merger. */
static void test_merger(const char* fixtures, const char* scratch)
{
    char in[1024], out[1024], line[256];
    snprintf(in, sizeof in, "%s/clip.mp4", fixtures);
    snprintf(out, sizeof out, "%s/c_api_merged.mkv", scratch);
    unlink(out);
    void* merger = Merger_Create(0x1);
    void* cfg = Config_Create();
    CHECK(merger && cfg);
    CHECK(Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1) == 1);
    CHECK(Config_SetVideoSize(cfg, 160, 120) == 1);
    CHECK(Config_SetVideoFrameRate(cfg, 25, 1) == 1);
    CHECK(Merger_Open(merger, out, "matroska", cfg) == 1);
    Config_Release(cfg);
    CHECK(Merger_HasVideo(merger) == 1 && Merger_HasAudio(merger) == 0);
    CHECK(Merger_Start(merger) == 1);
    for (int task = 0; task < 2; ++task) {
        CHECK(Merger_AddTask(merger, in, 0, 0, NULL) == 1);
        CHECK(Merger_GetDuration(merger) > 1900000);
        CHECK(wait_merger_task(merger) == 1);
    }
    uint64_t total = Merger_GetTotalTime(merger);
    CHECK(total > 3800000 && total < 4100000);
    CHECK(Merger_Stop(merger) == 1);
    CHECK(Merger_Close(merger) == 1);
    Merger_Release(merger);

    probe_line("-count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0", in, line,
               sizeof line);
    int source = atoi(line);
    probe_line("-count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0", out, line,
               sizeof line);
    CHECK(source > 0 && atoi(line) == 2 * source);
    probe_line("-show_entries stream=codec_name -of csv=p=0", out, line, sizeof line);
    CHECK(strcmp(line, "ffv1") == 0);
}

/* Ten pictures with known times through a recorder: the output holds ten. */
static void test_recorder(void* (*create)(uint32_t), const char* scratch, const char* name)
{
    char out[1024], line[256];
    snprintf(out, sizeof out, "%s/c_api_%s.mkv", scratch, name);
    unlink(out);
    void* recorder = create(0x1);
    void* cfg = Config_Create();
    CHECK(recorder && cfg);
    CHECK(Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1) == 1);
    CHECK(Config_SetVideoSize(cfg, 64, 48) == 1);
    CHECK(Config_SetVideoFrameRate(cfg, 25, 1) == 1);
    CHECK(Recorder_Open(recorder, out, "matroska", cfg) == 1);
    Config_Release(cfg);
    CHECK(Recorder_HasVideo(recorder) == 1 && Recorder_HasAudio(recorder) == 0);
    CHECK(Recorder_WriteVideoFrame(recorder, NULL) == 0);
    CHECK(Recorder_Start(recorder) == 1);
    static uint8_t picture[64 * 48 * 4];
    void* frame = Frame_Create();
    CHECK(Frame_SetVideoFormat(frame, AV_PIX_FMT_BGRA) == 1);
    CHECK(Frame_SetVideoSize(frame, 64, 48) == 1);
    CHECK(Frame_SetVideoData0(frame, picture, 64 * 4) == 1);
    for (int i = 0; i < 10; ++i) {
        memset(picture, 20 * i, sizeof picture);
        CHECK(Frame_SetFrameTime(frame, (uint64_t)i * 40000) == 1);
        CHECK(Recorder_WriteVideoFrame(recorder, frame) == 1);
    }
    Frame_Release(frame);
    CHECK(Recorder_Stop(recorder) == 1);
    CHECK(Recorder_Close(recorder) == 1);
    Recorder_Release(recorder);
    probe_line("-count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0", out, line,
               sizeof line);
    CHECK(atoi(line) == 10);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <fixtures> <scratch>\n", argv[0]);
        return 2;
    }
    test_names_resolve();
    test_null_handles();
    test_thumbnail(argv[1]);
    test_player(argv[1]);
    test_conversion(argv[1], argv[2]);
    test_merger(argv[1], argv[2]);
    test_recorder(Recorder_Create, argv[2], "recorder");
    test_recorder(SRecorder_Create, argv[2], "srecorder");
    if (failures)
        fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
