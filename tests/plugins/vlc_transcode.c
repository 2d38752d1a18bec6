/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Transcodes a file's audio to a WAV file with libvlc (the library works as
 * root, the vlc program does not), and prints the name of every audio
 * decoder module VLC used, one "decoder NAME" line each, from its log.
 *
 *   vlc_transcode INPUT OUTPUT.wav
 *
 * Exits 1 when the media ends in an error or does not end within a minute.
 * VLC_PLUGIN_PATH chooses where extra modules come from.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <vlc/vlc.h>

/* VLC logs "using audio decoder module \"NAME\"" when a decoder opens. */
static void on_log(void *data, int level, const libvlc_log_t *ctx, const char *fmt, va_list args) {
    char line[1024];
    const char *at;
    (void)data;
    (void)ctx;
    vsnprintf(line, sizeof line, fmt, args);
    if (level >= LIBVLC_WARNING) fprintf(stderr, "vlc: %s\n", line);
    at = strstr(line, "using audio decoder module \"");
    if (at != NULL) {
        const char *name = at + strlen("using audio decoder module \"");
        const char *end = strchr(name, '"');
        if (end != NULL) printf("decoder %.*s\n", (int)(end - name), name);
        fflush(stdout);
    }
}

int main(int argc, char **argv) {
    const char *vlc_args[] = {"--quiet",    "--no-video",      "--no-sub-autodetect-file",
                              "--no-stats", "--ignore-config", "--aout=dummy"};
    libvlc_instance_t *vlc;
    libvlc_media_t *media;
    libvlc_media_player_t *player;
    char sout[4096];
    libvlc_state_t state = libvlc_NothingSpecial;
    int waited;

    if (argc != 3) {
        fprintf(stderr, "usage: vlc_transcode INPUT OUTPUT.wav\n");
        return 2;
    }
    if (snprintf(sout, sizeof sout,
                 ":sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst='%s'}",
                 argv[2]) >= (int)sizeof sout)
        return 2;
    vlc = libvlc_new((int)(sizeof vlc_args / sizeof vlc_args[0]), vlc_args);
    if (vlc == NULL) {
        fprintf(stderr, "vlc_transcode: libvlc_new failed\n");
        return 1;
    }
    libvlc_log_set(vlc, on_log, NULL);
    media = libvlc_media_new_path(vlc, argv[1]);
    if (media == NULL) return 1;
    libvlc_media_add_option(media, sout);
    libvlc_media_add_option(media, ":sout-keep");
    libvlc_media_add_option(media, ":no-sout-video");
    player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == NULL || libvlc_media_player_play(player) != 0) {
        fprintf(stderr, "vlc_transcode: cannot start playing\n");
        return 1;
    }
    for (waited = 0; waited < 6000; ++waited) {
        state = libvlc_media_player_get_state(player);
        if (state == libvlc_Ended || state == libvlc_Error) break;
        const struct timespec tick = {0, 10000000};
        nanosleep(&tick, NULL);
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_release(vlc);
    if (state != libvlc_Ended) {
        fprintf(stderr, "vlc_transcode: %s\n",
                state == libvlc_Error ? "the media ended in an error" : "no end within a minute");
        return 1;
    }
    return 0;
}
