/* Tolvar sound engine: plays the music of game boards from ROM sets (zip or other
 * archives, folders, loose music files).
 *
 * Six calls with C linkage and one event callback. Every call may come from any thread;
 * the engine serialises them with its own lock, and the callback runs on the calling
 * thread, inside the call (it may ask for information from there). The one exception is
 * a load with option 8 set: its later events come from the engine's load thread, under
 * the same lock.
 */
#ifndef TOLVAR_SOUNDENGINE_H
#define TOLVAR_SOUNDENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define M1SND_API __attribute__((visibility("default")))
#else
#define M1SND_API
#endif

/* Events passed to the callback. */
enum {
    M1SND_EV_HARDWARE = 3,     /* buffer: the loaded game's sound hardware text */
    M1SND_EV_LOAD_FAILED = 4,  /* the game's ROM files failed to load */
    M1SND_EV_START_PUMP = 6,   /* the program must now call m1snd_run(M1SND_RUN_PUMP) regularly */
    M1SND_EV_STARTED = 7,      /* playing has started (after each game load) */
    M1SND_EV_SONG_ENDED = 8,   /* the current song has come to its end */
    M1SND_EV_SAMPLES = 10,     /* buffer: count frames, L then R, signed 16-bit little-endian */
    M1SND_EV_FIND_FILE = 11,   /* buffer: "<set>.zip"; may be replaced by the path of the set's archive,
                                  folder or music file; count: capacity */
    M1SND_EV_WAV_NAME = 12,    /* write a WAV path into buffer; count: capacity */
    M1SND_EV_STOPPED = 13,     /* the game has stopped */
    M1SND_EV_SEEKED = 14,      /* a seek (m1snd_run(M1SND_RUN_SEEK)) has arrived; count: the new position in ms */
    M1SND_EV_VOICE_LEVELS = 15 /* after each event 10 while option 12 is on: buffer one byte per voice, its peak
                                  level in that block (0-255, see docs/engine.md), count: the number of voices */
};

/* Commands of m1snd_run. */
enum {
    M1SND_RUN_SONG = 0,    /* switch to song `arg` from its start, keeping the pause state */
    M1SND_RUN_LOAD = 1,    /* load and start game number `arg` */
    M1SND_RUN_PAUSE = 4,
    M1SND_RUN_RESUME = 5,
    M1SND_RUN_PUMP = 6,    /* one slice of work */
    M1SND_RUN_WAIT = 7,    /* waits, without holding the engine's lock, until the output wants more
                              (1), `arg` milliseconds passed (0, at most 1000), or command 8 came (1);
                              the pump thread's pause between slices */
    M1SND_RUN_WAKE = 8,    /* ends a wait of command 7 now */
    M1SND_RUN_SEEK = 9     /* seek the current song to `arg` ms from its start; -1 when nothing plays or the
                              music cannot seek. Event 14 says when it has arrived */
};

/* Options of m1snd_setoption. */
enum {
    M1SND_OPT_UNUSED = 0,
    M1SND_OPT_WAVLOG = 1,      /* 1: write every song that starts to a WAV file named through
                                  event 12 (the current song too when it has not sounded yet,
                                  as after a stop); 0 also closes the file being written */
    M1SND_OPT_START_SONG = 2,  /* start song of the next load */
    M1SND_OPT_OUTPUT = 3,      /* 0 audio device, 1 paced null output, 2 unpaced (offline) */
    M1SND_OPT_TIME_LIMIT = 4,  /* seconds a song without end plays (0: no limit) */
    M1SND_OPT_NORMALIZE = 5,   /* 1: adaptive gain towards full scale, 0: raw output */
    M1SND_OPT_RELOAD_DB = 6,   /* value ignored: read both game databases again now; a loaded
                                  game plays on, and texts handed out before are freed */
    M1SND_OPT_FM_CORE = 7,     /* Mega Drive VGMs (YM2612, SN76489): 0 our light core (default),
                                  1 libgme's accurate one; at the next load */
    M1SND_OPT_LOAD_THREAD = 8, /* 1: a load opens and unpacks the game's sets on the engine's
                                  load thread, without the engine's lock. M1SND_RUN_LOAD then
                                  returns 0 once it has asked for the game's set (event 11),
                                  and the load's later events (11 for a parent set, then 3, 6, 7,
                                  or 4, 13) come, in that order, from the load thread; a later
                                  load, or m1snd_shutdown, drops a load still unpacking. A
                                  callback there must not wait for a lock that a thread calling
                                  the engine may hold. 0 (default, and after m1snd_shutdown):
                                  all of it inside the call */
    M1SND_OPT_TEMPO = 9,       /* tempo in thousandths, 500-2000 (default 1000), at once; the clock and the
                                  lengths follow (a song at 2000 lasts half as long) */
    M1SND_OPT_LOOPS = 10,      /* times a looping song plays its loop, 1-9, or 0: for ever (no length, no
                                  fade); default 2; at each song start */
    M1SND_OPT_FADE = 11,       /* fade length in ms at a song's end, 0-10000, default kLengthFadeMs (2000);
                                  at each song start */
    M1SND_OPT_VOICE_LEVELS = 12, /* 1: event 15 follows every event 10 with each voice's level; 0 (default) off */
    M1SND_OPT_MUTE = 13        /* bit v mutes voice v (voices past 31 cannot be muted), at once; kept across
                                  seeks and song changes, cleared by a load. (8 was taken by the load thread.) */
};

/* Information codes. */
enum {
    M1SND_INT_GAME_COUNT = 1,   /* index 0 */
    M1SND_INT_CUR_SONG = 2,     /* index 0 */
    M1SND_INT_CUR_GAME = 3,     /* index 0; -1 when no game is loaded, or when a reload dropped its set */
    M1SND_INT_DEFAULT_SONG = 6, /* index game */
    M1SND_INT_BOARD = 8,        /* index game */
    M1SND_INT_MAX_SONG = 9,     /* index game: its highest song; 0 when unknown until it is loaded */
    M1SND_INT_POSITION = 10,    /* index 0: ms into the current song of what is being heard */
    M1SND_INT_CAN_SEEK = 11,    /* index 0: 1 when the loaded music can seek */
    M1SND_INT_VOICE_COUNT = 12, /* index 0: voices of the loaded music (0 when none) */
    M1SND_INT_SONG_LENGTH = 13, /* index 0: the current song's length in ms as it plays (loops, fade and
                                   tempo applied); 0 when unknown or for ever */

    M1SND_STR_ROMNAME = 0,      /* index game */
    M1SND_STR_TITLE = 1,        /* index game */
    M1SND_STR_PARENT = 2,       /* index game */
    M1SND_STR_ENGINE = 3,       /* index 0: engine name, version, number of games */
    M1SND_STR_MAKER = 4,        /* index game */
    M1SND_STR_BOARD_NAME = 5,   /* index board */
    M1SND_STR_HARDWARE = 6,     /* index board */
    M1SND_STR_VOICE_NAME = 7    /* index voice of the loaded music: "YM2612 FM 1", "Square 1"... */
};
/* A text from m1snd_get_info_str stays valid until the next M1SND_OPT_RELOAD_DB or
 * m1snd_shutdown. */

/* The callback returns 0, except for event 11: 1 when the file was found (the buffer then
 * holds its path), 0 when not. The first argument is the pointer given to m1snd_init. */
typedef int32_t (*m1snd_callback)(void *user, int32_t event, unsigned char *buffer, int32_t count);

M1SND_API int32_t m1snd_init(void *user, m1snd_callback callback);
M1SND_API int32_t m1snd_run(int32_t command, int32_t arg);
M1SND_API void m1snd_shutdown(void);
M1SND_API int32_t m1snd_setoption(int32_t option, int32_t value);
M1SND_API int32_t m1snd_get_info_int(int32_t code, int32_t index);
M1SND_API const char *m1snd_get_info_str(int32_t code, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
