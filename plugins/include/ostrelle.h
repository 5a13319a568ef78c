/* libOstrelle: the site script engine.
 *
 * The application reaches the library through CreateOstrelleHandle(), which
 * hands out one static table of four functions, and through the login
 * callback it passes to InternetGetVideoUrl(). Every text is NUL-terminated
 * 8-bit text allocated with malloc. */
#ifndef OSTRELLE_H
#define OSTRELLE_H

#include <stdint.h>

#if defined(__GNUC__)
#define OSTRELLE_API __attribute__((visibility("default")))
#else
#define OSTRELLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A name/value node of a doubly linked list (variables, headers, play-list
 * entries). Freeing a list frees every node with its name and value. */
typedef struct tagSiteInfo {
  char* name;
  char* value; /* may be null: no value */
  struct tagSiteInfo* previous;
  struct tagSiteInfo* next;
} tagSiteInfo;

/* Values of tagVideoInfo.kind. */
enum {
  OSTRELLE_KIND_UNDECIDED = 0,
  OSTRELLE_KIND_HTTP = 1,
  OSTRELLE_KIND_RTMP = 2
};

/* The result of analysing one page address. Allocated by the library on
 * every InternetGetVideoUrl() call; the caller frees it with FreeVideoInfo(). */
typedef struct tagVideoInfo {
  int32_t kind;          /* OSTRELLE_KIND_* */
  int64_t length;        /* total size of the media in bytes, 0 when unknown */
  char* url;             /* media address, or null */
  char* playPath;        /* RTMP play path, or null */
  char* title;           /* cleaned title, or null */
  char* format;          /* short container name ("flv", "mp4", ...), or null */
  tagSiteInfo* playList; /* entries named "0", "1", ...; values are addresses */
} tagVideoInfo;

/* The application's login callback: stores in *user and *password new
 * malloc'd strings (or leaves them null); the library frees both. The return
 * value is not used. */
typedef int (*OstrelleLoginCallback)(char** user, char** password, void* context);

/* Results of InternetGetVideoUrl. */
enum {
  OSTRELLE_RESULT_OK = 0,           /* the run completed, or no script matched */
  OSTRELLE_RESULT_CONDITION = 1,    /* completed; the last result was a holding condition */
  OSTRELLE_RESULT_FAILED = -1,      /* a statement failed */
  OSTRELLE_RESULT_LOGIN_FAILED = -2 /* the login failed or there is no login script */
};

/* Values of MergeFlvFiles' type. */
enum {
  OSTRELLE_MERGE_SEGMENTS = 0,   /* input names a concat list file; secondInput unused */
  OSTRELLE_MERGE_NOTHING = 2,    /* runs nothing and returns 0 */
  OSTRELLE_MERGE_AUDIO_VIDEO = 3 /* input is the video file, secondInput the audio file */
};

typedef struct IOstrelle {
  /* Resolves pageUrl with the site scripts; *result always receives a new
   * record (all zero when no script matched). */
  int (*InternetGetVideoUrl)(OstrelleLoginCallback login, char* pageUrl, tagVideoInfo** result,
                             void* context);
  /* -1 cannot open, 1 FLV with audio and video, 3 MP4 ("ftyp"), 2 fragment
   * bootstrap box, 0 anything else. */
  int (*GetFileFormat)(char* path);
  /* Joins with the ffmpeg program; returns its wait status (0 on success),
   * -1 when it could not be started. */
  int (*MergeFlvFiles)(char* output, char* input, char* secondInput, int type);
  /* Frees the record and its play-list; *result becomes null. */
  void (*FreeVideoInfo)(tagVideoInfo** result);
} IOstrelle;

/* The same static table for every caller; nothing is allocated. */
OSTRELLE_API IOstrelle* CreateOstrelleHandle(void);
/* Does nothing; the table is never freed. */
OSTRELLE_API void CloseOstrelleHandle(IOstrelle* handle);

/* The table's functions, also reachable by name. */
OSTRELLE_API int InternetGetVideoUrl(OstrelleLoginCallback login, char* pageUrl,
                                     tagVideoInfo** result, void* context);
OSTRELLE_API int GetFileFormat(char* path);
OSTRELLE_API int MergeFlvFiles(char* output, char* input, char* secondInput, int type);
OSTRELLE_API void FreeVideoInfo(tagVideoInfo** result);

#ifdef __cplusplus
}
#endif

#endif /* OSTRELLE_H */
