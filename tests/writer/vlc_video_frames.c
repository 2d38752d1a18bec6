/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Plays a file's video with libvlc (the library works as root, the vlc
 * program does not) into memory and prints the number of pictures VLC
 * decoded and displayed: "pictures N".
 *
 *   vlc_video_frames INPUT
 *
 * Exits 1 when the media ends in an error or does not end within a minute.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vlc/vlc.h>

enum { kWidth = 176, kHeight = 144 };

static unsigned char picture[kWidth * kHeight * 4];
static unsigned pictures;

static void *lock(void *opaque, void **planes) {
    (void)opaque;
    planes[0] = picture;
    return NULL;
}

static void display(void *opaque, void *id) {
    (void)opaque;
    (void)id;
    ++pictures;
}

int main(int argc, char **argv) {
    const char *vlc_args[] = {"--quiet",         "--no-audio",      "--no-sub-autodetect-file",
                              "--no-stats",      "--ignore-config", "--no-drop-late-frames",
                              "--no-skip-frames"};
    libvlc_instance_t *vlc;
    libvlc_media_t *media;
    libvlc_media_player_t *player;
    libvlc_state_t state = libvlc_NothingSpecial;
    int waited;

    if (argc != 2) {
        fprintf(stderr, "usage: vlc_video_frames INPUT\n");
        return 2;
    }
    vlc = libvlc_new((int)(sizeof vlc_args / sizeof vlc_args[0]), vlc_args);
    if (vlc == NULL) {
        fprintf(stderr, "vlc_video_frames: libvlc_new failed\n");
        return 1;
    }
    media = libvlc_media_new_path(vlc, argv[1]);
    player = media != NULL ? libvlc_media_player_new_from_media(media) : NULL;
    if (player == NULL) {
        fprintf(stderr, "vlc_video_frames: cannot open %s\n", argv[1]);
        return 1;
    }
    libvlc_video_set_callbacks(player, lock, NULL, display, NULL);
    libvlc_video_set_format(player, "RV32", kWidth, kHeight, kWidth * 4);
    libvlc_media_player_play(player);
    for (waited = 0; waited < 600; ++waited) {
        const struct timespec tenth = {0, 100000000};
        state = libvlc_media_player_get_state(player);
        if (state == libvlc_Ended || state == libvlc_Error) break;
        nanosleep(&tenth, NULL);
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    printf("pictures %u\n", pictures);
    return state == libvlc_Ended ? 0 : 1;
}
