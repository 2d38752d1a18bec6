// SPDX-License-Identifier: BSD-2-Clause
// The module's C functions, called from the page's JavaScript: a player is
// an opaque pointer; strings come back as pointers into the player, valid
// until its next call.
#include <emscripten/emscripten.h>

#include "bsacdec/app.h"
#include "web/module/player.h"

using kqbsac::web::Player;

namespace {

struct Handle {
    Player player;
    std::string text;
};

const char *keep(Handle *h, std::string s) {
    h->text = std::move(s);
    return h->text.c_str();
}

}  // namespace

extern "C" {

// bsacdec with a command line, on the module's file system: what it
// writes to standard error goes to the page's printErr. Returns its exit
// status.
EMSCRIPTEN_KEEPALIVE int kqw_bsacdec(int argc, const char *const *argv) {
    return kqbsac::bsacdec::run_bsacdec(argc, argv);
}

// Opens the file at path in the module's file system; hex is empty for a
// container, else the raw stream's configuration. Never null: see
// kqw_status.
EMSCRIPTEN_KEEPALIVE Handle *kqw_open(const char *path, const char *hex) {
    auto *h = new Handle;
    kqbsac::web::player_open(h->player, path, hex);
    return h;
}

// 0 when the input decodes; else 2 unreadable, 3 not ER BSAC, 4 refused.
EMSCRIPTEN_KEEPALIVE int kqw_status(Handle *h) { return h->player.status; }
EMSCRIPTEN_KEEPALIVE const char *kqw_error(Handle *h) { return keep(h, h->player.error); }
EMSCRIPTEN_KEEPALIVE const char *kqw_info(Handle *h) {
    return keep(h, kqbsac::web::player_info_json(h->player));
}

// Decodes at least `samples` per channel (fewer at the end); returns the
// samples per channel now at kqw_pcm, or -1 when the input has ended.
EMSCRIPTEN_KEEPALIVE int kqw_decode(Handle *h, int samples) {
    Player &p = h->player;
    if (p.status != 0) return -1;
    if (!kqbsac::web::player_step(p, samples > 0 ? static_cast<uint64_t>(samples) : 1)) return -1;
    return static_cast<int>(p.pcm.size() / static_cast<size_t>(p.timeline.channels));
}

EMSCRIPTEN_KEEPALIVE const int16_t *kqw_pcm(Handle *h) { return h->player.pcm.data(); }
EMSCRIPTEN_KEEPALIVE const char *kqw_damage(Handle *h) {
    return keep(h, kqbsac::web::player_damage(h->player));
}
EMSCRIPTEN_KEEPALIVE int kqw_set_rate(Handle *h, int kbps) {
    return kqbsac::web::player_set_rate(h->player, kbps) ? 0 : -1;
}
// Returns the time (in samples per channel) decoding goes on from.
EMSCRIPTEN_KEEPALIVE double kqw_seek(Handle *h, double seconds) {
    kqbsac::web::player_seek(h->player, seconds);
    return static_cast<double>(h->player.seek_base);
}
EMSCRIPTEN_KEEPALIVE void kqw_close(Handle *h) {
    kqbsac::web::player_close(h->player);
    delete h;
}
}
