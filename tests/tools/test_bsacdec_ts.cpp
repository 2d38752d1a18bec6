// SPDX-License-Identifier: BSD-2-Clause
// T-DMB transport streams through the built programs: every carriage form
// the writer makes decodes with bsacdec to the PCM of the raw stream;
// --stream, --info and --rate work on them; damaged streams give one line
// on standard error, the exit status of bsacdec's table and the PCM that
// could be decoded; and libavformat reads bsacenc's TS (through its API)
// as one AAC-coded stream whose extradata is the configuration and whose
// packets are the frames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../support/test_streams.h"
#include "bsacdec/hex.h"
#include "common/decode_unit.h"
#include "ts_fixture.h"
#include "writer/ts_damage.h"
#include "writer/ts_writer.h"
#include "writer/wav_io.h"

#ifdef KQ_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#endif

#if defined(KQ_BSACDEC_PATH) && defined(KQ_BSACENC_PATH)

namespace kqbsac::bsacdec {
namespace {

using writer::TsOptions;
using writer::TsSlHeader;

// A file name in the test temporary folder that no other test process uses.
std::string temp_file(const std::string &name) {
    // The process id keeps parallel test processes apart, but within one process the same name
    // gives the same path, so the table tests overwrite and remove one pair of files case after
    // case.
    return ::testing::TempDir() + "kq" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened reads as an empty vector, not as an error. The damage cases use
// this: a decoder that wrote no output file counts as no PCM.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Opening for output truncates, so a longer file left under the same name leaves no tail behind.
// The stream closes on return, before the caller starts a program that reads the file.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The outcome of one program run. The status stays -1 unless a normal exit is seen, which matches
// no status the tests expect.
struct ToolRun {
    int status = -1;
    std::string err;  // standard error
};

// Runs a program with arguments through the shell (each argument quoted).
ToolRun run(const std::string &program, const std::vector<std::string> &args,
            const std::string &stdin_from = "") {
    // The counter gives successive runs in one process their own error files; temp_file() adds the
    // process id.
    static int serial = 0;
    const std::string err = temp_file("ts_err" + std::to_string(serial++) + ".txt");
    std::string cmd = "'" + program + "'";
    for (const std::string &a : args) cmd += " '" + a + "'";
    if (!stdin_from.empty()) cmd += " < '" + stdin_from + "'";
    // Standard error alone is captured. Tests that need standard output redirect it in an inner
    // /bin/sh command; there, this redirection covers the whole inner shell, so messages from any
    // stage of a pipeline land in the file.
    cmd += " 2> '" + err + "'";
    ToolRun r;
    const int s = std::system(cmd.c_str());
    // std::system() returns a wait status, not an exit code, so the code has to be extracted
    // before it can be compared with 3 or 5.
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    const std::vector<uint8_t> e = read_file(err);
    r.err.assign(e.begin(), e.end());
    std::remove(err.c_str());
    return r;
}

ToolRun bsacdec(const std::vector<std::string> &args, const std::string &stdin_from = "") {
    return run(KQ_BSACDEC_PATH, args, stdin_from);
}

// The reference the tests in this file compare against: the encoded frames, the same frames as a
// raw file, and the PCM bsacdec makes of that file. The raw stream is decoded with --asc, so the
// configuration is kept as hex text too.
struct Fixture {
    writer::EncodedStream stream;
    std::string raw, asc_hex;
    std::vector<uint8_t> pcm;  // bsacdec's PCM of the raw stream
};

// An encoder failure is recorded as a test failure but does not stop the caller, which then
// receives a stream without frames.
writer::EncodedStream encode(int32_t rate, int32_t channels, int32_t frames) {
    std::string error;
    const kqtest::StreamSpec spec{"ts", rate, channels, kqtest::encoder_options(32), frames};
    writer::EncodedStream s = kqtest::encode_test_stream(spec, &error);
    EXPECT_FALSE(s.frames.empty()) << error;
    return s;
}

// Encoding and the reference decode run once per process, at the first call, and later calls share
// the const result. The raw file is kept on disk because the --rate check decodes it again by its
// path.
const Fixture &fixture() {
    static const Fixture f = [] {
        Fixture x;
        x.stream = encode(44100, 2, 60);
        std::vector<uint8_t> raw;
        // Frames are joined with nothing between them; a reader finds the borders from the length
        // each frame carries, as the kq_frame_length() loop in the libavformat test does.
        for (const auto &u : x.stream.frames) raw.insert(raw.end(), u.begin(), u.end());
        x.raw = temp_file("ts_ref.bsac");
        write_file(x.raw, raw);
        x.asc_hex = to_hex(x.stream.asc.data(), x.stream.asc.size());
        const std::string out = temp_file("ts_ref.raw");
        const ToolRun r = bsacdec({x.raw, "--asc", x.asc_hex, "-o", out, "--raw", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        x.pcm = read_file(out);
        std::remove(out.c_str());
        return x;
    }();
    return f;
}

// 1024 samples of 2 channels at 2 bytes each. A mono frame is half of it, the 2048 used for the
// second stream below.
constexpr size_t kStereoFrameBytes = 4096;

TEST(BsacdecTs, EveryFormDecodesLikeTheRawStream) {
    const Fixture &f = fixture();
    // One PCM frame per encoded frame: 60 frames give 245760 bytes. The tables below turn frame
    // numbers into byte offsets on this basis, so a decoder that adds or drops a frame here would
    // shift them all.
    ASSERT_EQ(f.pcm.size(), f.stream.frames.size() * kStereoFrameBytes);
    struct Form {
        const char *name;
        TsOptions o;
    };
    std::vector<Form> forms;
    // Every form starts from default options and its lambda sets just what differs, so a changed
    // default in TsOptions reaches all forms that do not set that field.
    auto add = [&](const char *name, auto set) {
        TsOptions o;
        set(o);
        forms.push_back({name, o});
    };
    add("update, IOD copy, empty SL header", [](TsOptions &) {});
    add("bare ODs", [](TsOptions &o) { o.bare_ods = true; });
    add("no IOD copy", [](TsOptions &o) { o.iod_copy = false; });
    add("bare ODs, no IOD copy", [](TsOptions &o) { o.bare_ods = true, o.iod_copy = false; });
    add("start and end flags", [](TsOptions &o) { o.sl = TsSlHeader::flags; });
    add("flags and CTS", [](TsOptions &o) { o.sl = TsSlHeader::flags_cts; });
    add("video", [](TsOptions &o) { o.video = true; });
    // The PCR PID is given as a number here, and 0x120 has to stay the PID the writer uses for
    // video, or this would become another case of a PCR on its own PID.
    add("PCR on the video PID", [](TsOptions &o) { o.video = true, o.pcr_pid = 0x120; });
    add("PCR on its own PID", [](TsOptions &o) { o.pcr_pid = 0x1FF; });
    // The descriptors come 25 units late, and the copy in the IOD is turned off so that it cannot
    // supply them earlier. All 60 frames are still expected, so the units that arrive first must
    // be held until the configuration is known, not dropped.
    add("OD late", [](TsOptions &o) { o.od_delay_units = 25, o.iod_copy = false; });
    add("units split in three", [](TsOptions &o) { o.sl_packets_per_unit = 3; });
    add("split, start flag only",
        [](TsOptions &o) { o.sl_packets_per_unit = 2, o.sl = TsSlHeader::start_only; });
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        const std::string ts = temp_file("ts_form.ts"), out = temp_file("ts_form.raw");
        write_file(ts, writer::make_tdmb_ts(f.stream.asc, f.stream.frames, 44100, form.o));
        const ToolRun r = bsacdec({ts, "-o", out, "--raw", "-q"});
        EXPECT_EQ(r.status, 0);
        // Standard error must be empty, not merely free of errors: an intact stream in any of
        // these forms may not cause a warning either.
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(out) == f.pcm);
        std::remove(ts.c_str());
        std::remove(out.c_str());
    }
}

// Two audio streams that differ in rate, channels and length share one TS, so the PCM size alone
// tells which was decoded: 60 stereo frames give 245760 bytes, 20 mono frames 40960.
TEST(BsacdecTs, StreamsInfoRateAndStandardInput) {
    const Fixture &f = fixture();
    const writer::EncodedStream mono = encode(48000, 1, 20);
    const std::string ts = temp_file("ts_two.ts"), out = temp_file("ts_two.raw");
    TsOptions o;
    // The video stream takes index 1 and moves the audio to 2 and 3, so the checks below can tell
    // an index over all streams from one over audio streams.
    o.video = true;
    write_file(ts,
               writer::mux_tdmb_ts(
                   {{f.stream.asc, &f.stream.frames, 44100}, {mono.asc, &mono.frames, 48000}}, o));
    // The PMT's order: OD stream, video, the two audio streams.
    const std::string info = temp_file("ts_info.json");
    ToolRun r = run("/bin/sh", {"-c", std::string("'") + KQ_BSACDEC_PATH + "' '" + ts +
                                          "' --json > '" + info + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> json = read_file(info);
    std::remove(info.c_str());
    const std::string text(json.begin(), json.end());
    EXPECT_NE(text.find("\"container\": \"mpegts\""), std::string::npos) << text;
    // Without --stream the first BSAC stream is taken, here index 2.
    EXPECT_NE(text.find("\"stream\": 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\"frames\": " + std::to_string(f.stream.frames.size())), std::string::npos)
        << text;
    // The pattern has no closing quote, so it matches the configuration's leading bytes and would
    // accept further ones after them.
    EXPECT_NE(text.find("\"audio_specific_config\": \"0x" + f.asc_hex), std::string::npos) << text;

    r = bsacdec({ts, "--stream", "3", "-o", out, "--raw", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out).size(), mono.frames.size() * 2048);

    // Two kinds of refusal with their own statuses: an existing stream that is not audio gives 3,
    // an index outside the input gives 1. Index 4 is the first one past the end, since the four
    // streams are 0 to 3.
    struct Bad {
        const char *stream;
        int status;
        const char *says;
    } bad[] = {
        {"0", 3, "not an ER BSAC stream: stream 0: not audio"},
        {"1", 3, "stream 1: not audio"},
        {"4", 1, "there is no stream 4 (the input has 4)"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.stream);
        r = bsacdec({ts, "--stream", b.stream, "-o", out, "-q"});
        EXPECT_EQ(r.status, b.status);
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        // One newline means one message, so a failure reported at two levels of the program would
        // be caught here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    // --rate on the TS as on the raw stream.
    const std::string rated = temp_file("ts_rate_raw.raw");
    r = bsacdec({f.raw, "--asc", f.asc_hex, "--rate", "16", "-o", rated, "--raw", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = bsacdec({ts, "--rate", "16", "-o", out, "--raw", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(out) == read_file(rated));
    // Without this check the equality above would also hold if --rate were ignored for both
    // inputs.
    EXPECT_FALSE(read_file(out) == f.pcm);

    // A TS on standard input from a file, and through a pipe (which this
    // reader takes only when it starts with transport packets).
    r = bsacdec({"-", "-o", out, "--raw", "-q"}, ts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(out) == f.pcm);
    const std::string dec = std::string("'") + KQ_BSACDEC_PATH + "'";
    // A shell pipeline returns the status of its last command, so the status checked is bsacdec's
    // and not that of cat.
    r = run("/bin/sh",
            {"-c", "cat '" + ts + "' | " + dec + " - --stream 3 -o '" + out + "' --raw -q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out).size(), mono.frames.size() * 2048);
    // Matroska through a pipe still reaches libavformat whole.
    const std::string wav = temp_file("ts_pipe.wav"), mkv = temp_file("ts_pipe.mkv"),
                      from_file = temp_file("ts_pipe_file.raw");
    std::string error;
    ASSERT_EQ(writer::write_wav_file(wav, kqtest::test_signal(16000, 1, 12, 3), &error), 0)
        << error;
    ASSERT_EQ(run(KQ_BSACENC_PATH, {wav, "-o", mkv, "-q"}).status, 0);
    r = run("/bin/sh", {"-c", "cat '" + mkv + "' | " + dec + " - -o '" + out + "' --raw -q"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(bsacdec({mkv, "-o", from_file, "--raw", "-q"}).status, 0);
    // Two empty outputs would compare equal, so the piped decode has to have produced something
    // before the comparison means anything.
    EXPECT_FALSE(read_file(out).empty());
    EXPECT_TRUE(read_file(out) == read_file(from_file));
    for (const std::string &p : {wav, mkv, from_file}) std::remove(p.c_str());
    for (const std::string &p : {ts, out, rated}) std::remove(p.c_str());
}

// One row of the damage table: how the TS is made, how its bytes are then edited, and what bsacdec
// must still deliver. PCM is expected as a length and an exact start; frames after that start may
// differ from the reference.
struct Damage {
    const char *name;
    TsOptions options;
    std::vector<uint8_t> asc;  // empty: the stream's own
    // Changes the finished TS in place, before it is written to disk. It may shorten the vector,
    // as the cuts do.
    std::function<void(std::vector<uint8_t> &)> edit;
    int status;
    const char *says;   // part of the one line on standard error
    // Written as a shortfall from n, so n - 40 means that exactly 40 frames come out.
    long frames_short;  // PCM: the reference less this many frames; -1 no output
    long same_frames;   // ... of which this many from the start are the reference's
};

TEST(BsacdecTs, DamagedStreams) {
    const Fixture &f = fixture();
    const uint16_t audio = writer::kTsAudioPid, od = writer::kTsOdPid;
    const long n = static_cast<long>(f.stream.frames.size());
    // Gives the number of the packet in which an audio unit starts; times 188 it is a byte offset.
    // at() throws if the stream has fewer units than asked for, so a bad index cannot edit the
    // wrong place.
    auto unit_packet = [&](const std::vector<uint8_t> &ts, size_t unit) {
        return packets_of(ts, audio, true).at(unit);
    };
    // With the copy in the IOD left out, spoiling the OD sections leaves bsacdec without a
    // configuration, which is why those cases expect status 3 and no PCM.
    TsOptions no_copy;
    no_copy.iod_copy = false;
    TsOptions cts;
    cts.sl = TsSlHeader::flags_cts;
    // The first two cases cut in the packet that starts unit 40, so units 0 to 39 are whole and 40
    // frames come out. Keeping 90 bytes of that packet breaks the 188-byte grid; keeping all of it
    // leaves the grid intact, and the loss shows only in the unfinished PES packet.
    const std::vector<Damage> cases = {
        {"cut inside a packet",
         {},
         {},
         [&](auto &ts) { ts.resize(unit_packet(ts, 40) * 188 + 90); },
         5,
         "the transport stream is damaged: the transport stream ends inside a packet",
         n - 40,
         40},
        {"cut at a packet boundary inside a unit",
         {},
         {},
         [&](auto &ts) { ts.resize((unit_packet(ts, 40) + 1) * 188); },
         5,
         "ends inside a PES packet",
         n - 40,
         40},
        {"continuity error",
         {},
         {},
         [&](auto &ts) {
             // Erasing exactly 188 bytes keeps the later packets aligned, so the jump of the
             // continuity counter is what reveals the loss. The packet holds the start of unit 30,
             // hence 30 exact frames, then filler that keeps the total at n.
             const size_t k = unit_packet(ts, 30);
             ts.erase(ts.begin() + static_cast<long>(k * 188),
                      ts.begin() + static_cast<long>(k * 188 + 188));
         },
         5,
         "continuity counter of PID 0x0110 jumps: packets are missing",
         0,  // the lost unit is concealed
         30},
        {"SL header longer than the packet",
         cts,
         {},
         [&](auto &ts) { cut_pes(ts, unit_packet(ts, 12), 2); },
         5,
         "an SL packet header is longer than its packet",
         0,
         12},
        {"bad CRC in every OD section",
         no_copy,
         {},
         [&](auto &ts) {
             // All OD packets are edited, since one good repetition would be enough to supply the
             // configuration. The final false leaves the old CRC in place, so the flipped bit
             // makes the check fail.
             for (size_t k : packets_of(ts, od))
                 edit_section(
                     ts, k, [](uint8_t *s, size_t) { s[12] ^= 0x40; }, false);
         },
         3,
         "a section on PID 0x0101 fails its CRC",
         -1,
         0},
        {"OD sections lying about their lengths",
         no_copy,
         {},
         [&](auto &ts) {
             // Here the CRC has to fit the edited bytes, otherwise the section would be refused
             // for its CRC as in the case before and the length check would not be reached.
             for (size_t k : packets_of(ts, od))
                 edit_section(ts, k, [](uint8_t *s, size_t) { s[9] = 0x7F; });
         },
         3,
         "an object-descriptor section lies about its lengths",
         -1,
         0},
        {"a PMT that names no BSAC stream",
         {},
         {0x12, 0x10},
         [](auto &) {},
         3,
         "no ER BSAC audio stream (stream 1: AAC LC (object type 2))",
         -1,
         0},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ts = temp_file("ts_bad.ts"), out = temp_file("ts_bad.raw");
        // Output left by an earlier run must not be there when a case expects none, or it would be
        // read as this case's PCM.
        std::remove(out.c_str());
        // A row's own configuration replaces the stream's while the frames stay BSAC. In the bytes
        // 0x12 0x10 the first five bits are 00010, object type 2, which is the AAC LC named in the
        // expected message.
        std::vector<uint8_t> bytes = writer::make_tdmb_ts(c.asc.empty() ? f.stream.asc : c.asc,
                                                          f.stream.frames, 44100, c.options);
        c.edit(bytes);
        write_file(ts, bytes);
        const ToolRun r = bsacdec({ts, "-o", out, "--raw", "-q"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const std::vector<uint8_t> pcm = read_file(out);
        if (c.frames_short < 0) {
            EXPECT_TRUE(pcm.empty());
        } else {
            // For the cuts at unit 40, n is 60 and the shortfall 20, so 40 * 4096 = 163840 bytes
            // are expected.
            EXPECT_EQ(pcm.size(), static_cast<size_t>(n - c.frames_short) * kStereoFrameBytes);
            const size_t same = static_cast<size_t>(c.same_frames) * kStereoFrameBytes;
            // A fatal check, because std::equal below would otherwise read past the end of a short
            // output.
            ASSERT_GE(pcm.size(), same);
            EXPECT_TRUE(
                std::equal(pcm.begin(), pcm.begin() + static_cast<long>(same), f.pcm.begin()));
            // A full-length output must still differ from the reference; if it were identical, the
            // damage would not have touched the audio and the case would prove nothing.
            if (c.frames_short == 0) {
                EXPECT_FALSE(pcm == f.pcm);
            }
        }
        std::remove(ts.c_str());
        std::remove(out.c_str());
    }
}

// The damage tables: a T-DMB TS of the fixture's stream, damaged by the
// writer's damage kinds (or joined to a second recording), through bsacdec.
// Each case says how many frames come out, which of them are exactly the
// raw stream's PCM (the rest is filler, or a frame decoded after a lost one
// from another overlap), the exit status and what the one line (or none)
// on standard error says.
struct Same {
    long out, ref, count;  // out[out .. out+count) == ref[ref .. ref+count)
};

// One row of the reception tables. Unlike Damage, it builds its whole TS itself, so it can join
// recordings or change the packet size, and it can name several exact runs, so audio after the
// damage is checked as well.
struct Reception {
    const char *name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t> &asc, const Units &frames)> make;
    long frames;  // frames written
    std::vector<Same> same;
    int status;
    const char *says;  // "" for no line at all
};

// A TS of the frames damaged by one kind of the writer's table.
std::vector<uint8_t> damaged(const std::vector<uint8_t> &asc, const Units &frames, const char *kind,
                             size_t unit, double value, const TsOptions &o = {}) {
    std::vector<uint8_t> ts = writer::make_tdmb_ts(asc, frames, 44100, o);
    std::string error;
    // The damage is applied to the audio PID of the same options the TS was made with. If the kind
    // cannot be applied, the failure is recorded here with the writer's message, and the TS is
    // still returned.
    EXPECT_TRUE(writer::ts_damage(ts, kind, unit, value, o.audio_pid, &error)) << error;
    return ts;
}

// The loop shared by both reception tests: build, decode, then compare status, message, length and
// the exact runs. A failed ASSERT returns from this function, so the rows after it are not run.
void run_reception_cases(const std::vector<Reception> &cases) {
    const Fixture &f = fixture();
    for (const Reception &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ts = temp_file("ts_dmg.ts"), out = temp_file("ts_dmg.raw");
        write_file(ts, c.make(f.stream.asc, f.stream.frames));
        const ToolRun r = bsacdec({ts, "-o", out, "--raw", "-q"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty text demands silence on standard error. It needs its own branch, because
        // find("") succeeds on any string and would let a message through.
        if (*c.says == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        const std::vector<uint8_t> pcm = read_file(out);
        EXPECT_EQ(pcm.size(), static_cast<size_t>(c.frames) * kStereoFrameBytes);
        for (const Same &s : c.same) {
            const size_t at = static_cast<size_t>(s.out) * kStereoFrameBytes;
            const size_t from = static_cast<size_t>(s.ref) * kStereoFrameBytes;
            const size_t n = static_cast<size_t>(s.count) * kStereoFrameBytes;
            // Both ranges are checked before std::equal, which has no bounds of its own; a wrong
            // row then fails instead of reading past a buffer.
            ASSERT_LE(at + n, pcm.size());
            ASSERT_LE(from + n, f.pcm.size());
            EXPECT_TRUE(std::equal(pcm.begin() + static_cast<long>(at),
                                   pcm.begin() + static_cast<long>(at + n),
                                   f.pcm.begin() + static_cast<long>(from)))
                << "output frames " << s.out << " to " << s.out + s.count - 1;
        }
        std::remove(ts.c_str());
        std::remove(out.c_str());
    }
}

// Binds one damage kind into the maker a table row needs. The captures are copies, so the options
// outlive this call; the name is copied as a pointer and has to stay valid, as the string literals
// in the tables do.
auto kind(const char *name, size_t unit, double value = 0, TsOptions o = {}) {
    return [=](const std::vector<uint8_t> &asc, const Units &frames) {
        return damaged(asc, frames, name, unit, value, o);
    };
}

TEST(BsacdecTs, ReceptionDamage) {
    const long n = static_cast<long>(fixture().stream.frames.size());
    // Adding 512 rounds to the nearest frame: (132300 + 512) / 1024 = 129. The filled gap case
    // thus gives 60 + 129 = 189 frames, and reference frame 30 reappears at output frame 159.
    const long gap = (3 * 44100 + 512) / 1024;  // 3 s in frames
    // Losing unit 20 spoils two frames: 20 is filler and 21 overlaps with it, so exact PCM resumes
    // at 22. Time stamps add frames only when later units confirm a forward gap within --max-gap:
    // 3 s is filled, 40 s and a step back are reported and not filled. The 0.70 s in the message
    // is where unit 30 starts, 30 * 1024 / 44100.
    run_reception_cases({
        {"a lone PTS 5.8 s late",
         kind("pts-forward", 20),
         n,
         {{0, 0, n}},
         0,
         "1 time stamp that disagrees with the units around it was ignored"},
        {"a lone PTS 5.8 s early",
         kind("pts-back", 20),
         n,
         {{0, 0, n}},
         0,
         "1 time stamp that disagrees with the units around it was ignored"},
        {"a PTS bit flipped", kind("pts-bitflip", 20, 30), n, {{0, 0, n}}, 0, "was ignored"},
        {"a packet marked as damaged",
         kind("error-flag", 20),
         n,
         {{0, 0, 20}, {22, 22, n - 22}},
         5,
         "a transport packet is marked as damaged"},
        {"a continuity gap",
         kind("lost-packet", 20),
         n,
         {{0, 0, 20}, {22, 22, n - 22}},
         5,
         "the continuity counter of PID 0x0110 jumps"},
        {"a discontinuity_indicator", kind("discontinuity", 30, 7), n, {{0, 0, n}}, 0, ""},
        {"the PTS wraps", kind("wrap", 30), n, {{0, 0, n}}, 0, ""},
        {"a confirmed 3 s gap",
         kind("shift", 30, 3),
         n + gap,
         {{0, 0, 30}, {30 + gap, 30, n - 30}},
         5,
         "missing from the timestamps"},
        {"a 40 s jump",
         kind("shift", 30, 40),
         n,
         {{0, 0, n}},
         0,
         "the time stamps jump 40.00 s ahead at 0.70 s, more than --max-gap 30 s"},
        {"a step back",
         kind("shift", 30, -3),
         n,
         {{0, 0, n}},
         0,
         "the time stamps step back 3.00 s"},
    });
}

// The second recording of a join: the same frames, with these options.
std::vector<uint8_t> joined(const std::vector<uint8_t> &asc, const Units &frames,
                            const TsOptions &second) {
    std::vector<uint8_t> ts = writer::make_tdmb_ts(asc, frames, 44100);
    const std::vector<uint8_t> more = writer::make_tdmb_ts(asc, frames, 44100, second);
    // Plain concatenation works because both parts are whole 188-byte packets, so the second one
    // continues the grid of the first.
    ts.insert(ts.end(), more.begin(), more.end());
    return ts;
}

// Damage that could cost audio without notice: either all frames come out, or the row states
// exactly which are missing or inexact.
TEST(BsacdecTs, NoSilentLoss) {
    const long n = static_cast<long>(fixture().stream.frames.size());
    // The second recording carries its audio under another PID and ES ID, so the decoder must
    // follow the new PMT in mid-stream to reach 2n frames.
    TsOptions moved;
    moved.audio_pid = 0x0103, moved.audio_es_id = 0x0102, moved.pmt_version = 1;
    TsOptions huge;
    // With no PTS in the PES header, the time stamps in the SL header are the only ones the audio
    // has.
    huge.sl = TsSlHeader::flags_cts, huge.pes_pts = false, huge.timestamp_bits = 64;
    // 2^63 is one more than the largest signed 64-bit value, so the time stamps use the top bit of
    // their field. The shift needs the 64-bit type; on an int it would be undefined.
    huge.cts_offset = uint64_t{1} << 63;
    // A decoder's first frame has no predecessor to overlap with, so it is left out of the exact
    // runs. Cutting 10 units leaves 50 frames, of which output 1 to 49 must equal reference 11 to
    // 59. At a join, output frame 60 overlaps with the end of the first recording, so the second
    // run starts at 61 against reference frame 1.
    run_reception_cases({
        {"a stuck continuity counter",
         kind("cc-stuck", 10),
         n,
         {{0, 0, n}},
         5,
         "the continuity counter of PID 0x0110 does not advance"},
        {"cut before the tables", kind("cut-head", 10), n - 10, {{1, 11, n - 11}}, 0, ""},
        {"a start inside a packet", kind("cut-bytes", 0, 100), n, {{0, 0, n}}, 0, ""},
        {"192-byte packets", kind("packets-192", 0), n, {{0, 0, n}}, 0, ""},
        {"204-byte packets", kind("packets-204", 0), n, {{0, 0, n}}, 0, ""},
        {"5 MB before the PMT", kind("null-head", 0, 5), n, {{0, 0, n}}, 0, ""},
        {"a short adaptation field",
         kind("af-short", 25),
         n,
         {{0, 0, 25}, {27, 27, n - 27}},
         5,
         "a PES packet of PID 0x0110 is longer than it says"},
        {"a packet repeated", kind("repeat", 20), n, {{0, 0, n}}, 0, ""},
        {"a PAT naming a program whose PMT never comes",
         kind("pat-extra-program", 0),
         n,
         {{0, 0, n}},
         0,
         ""},
        {"a splice",
         [](const std::vector<uint8_t> &asc, const Units &frames) {
             return joined(asc, frames, {});
         },
         2 * n,
         {{0, 0, n}, {n + 1, 1, n - 1}},
         0,
         "two recordings are joined in it"},
        {"a PMT moving the audio to another PID",
         [&](const std::vector<uint8_t> &asc, const Units &frames) {
             return joined(asc, frames, moved);
         },
         2 * n,
         {{0, 0, n}, {n + 1, 1, n - 1}},
         0,
         "the time stamps step back"},
        {"64-bit SL time stamps, PES without PTS",
         [&](const std::vector<uint8_t> &asc, const Units &frames) {
             return writer::make_tdmb_ts(asc, frames, 44100, huge);
         },
         n,
         {{0, 0, n}},
         0,
         ""},
    });
}

TEST(BsacdecTs, InfoOnACutStream) {
    const Fixture &f = fixture();
    std::vector<uint8_t> bytes = writer::make_tdmb_ts(f.stream.asc, f.stream.frames, 44100);
    // The cut falls 90 bytes into the packet that starts unit 40, so units 0 to 39 are complete
    // and the report has to count 40.
    bytes.resize(packets_of(bytes, writer::kTsAudioPid, true).at(40) * 188 + 90);
    const std::string ts = temp_file("ts_cut_info.ts"), json = temp_file("ts_cut_info.json");
    write_file(ts, bytes);
    const ToolRun r = run("/bin/sh", {"-c", std::string("'") + KQ_BSACDEC_PATH + "' '" + ts +
                                                "' --json > '" + json + "'"});
    // Status 5 and a usable report go together: the damage is signalled, yet the JSON for the
    // readable part is still written.
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("ends inside a packet"), std::string::npos) << r.err;
    const std::vector<uint8_t> out = read_file(json);
    // The comma ends the number, so 400 or 401 would not pass for 40.
    EXPECT_NE(std::string(out.begin(), out.end()).find("\"frames\": 40,"), std::string::npos);
    std::remove(ts.c_str());
    std::remove(json.c_str());
}

#ifdef KQ_HAVE_LIBAV
// bsacenc's TS as libavformat's API sees it.
TEST(BsacdecTs, LibavformatReadsBsacencOutput) {
    const std::string wav = temp_file("ts_enc.wav"), ts = temp_file("ts_enc.ts"),
                      raw = temp_file("ts_enc.bsac");
    std::string error;
    ASSERT_EQ(writer::write_wav_file(wav, kqtest::test_signal(32000, 2, 40, 7), &error), 0)
        << error;
    // The same WAV is encoded twice, and the output name is all that differs in the choice of
    // container. The comparison at the end relies on both runs producing identical frames.
    ASSERT_EQ(run(KQ_BSACENC_PATH, {wav, "-o", ts}).status, 0);
    // Run without -q, because the configuration is taken from what bsacenc prints on standard
    // error.
    const ToolRun enc = run(KQ_BSACENC_PATH, {wav, "-o", raw});
    ASSERT_EQ(enc.status, 0);
    // The configuration as bsacenc reports it, and the frames of the raw stream.
    const size_t at = enc.err.find("AudioSpecificConfig ");
    ASSERT_NE(at, std::string::npos) << enc.err;
    std::vector<uint8_t> asc;
    // 20 is the length of the searched text with its trailing space, so the rest starts at the
    // value itself.
    std::string hex = enc.err.substr(at + 20);
    if (hex.rfind("0x", 0) == 0) hex = hex.substr(2);
    // Cuts at the first character that is not a lowercase hex digit. If there is none,
    // find_first_not_of() returns npos and substr() keeps the whole text.
    hex = hex.substr(0, hex.find_first_not_of("0123456789abcdef"));
    ASSERT_TRUE(parse_hex_bytes(hex, asc, error)) << error;
    const std::vector<uint8_t> stream = read_file(raw);
    std::vector<std::vector<uint8_t>> frames;
    // At least two bytes must be left at p before the frame length is read from there.
    for (size_t p = 0; p + 2 <= stream.size();) {
        const size_t len = kq_frame_length(stream.data() + p);
        // A length of 0 would never advance p, so it ends the test instead of looping forever.
        ASSERT_GT(len, 0u);
        frames.emplace_back(stream.begin() + static_cast<long>(p),
                            stream.begin() + static_cast<long>(p + len));
        p += len;
    }

    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *fc = nullptr;
    // No input format is passed, so libavformat has to recognise the TS by itself; the name check
    // below confirms that it did.
    ASSERT_EQ(avformat_open_input(&fc, ts.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fc, nullptr), 0);
    EXPECT_STREQ(fc->iformat->name, "mpegts");
    int audio = -1, aac_streams = 0;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVCodecParameters *par = fc->streams[i]->codecpar;
        if (par->codec_id == AV_CODEC_ID_AAC) {
            ++aac_streams;
            audio = static_cast<int>(i);
        } else {
            // The OD stream: data, never a second audio stream.
            EXPECT_NE(par->codec_type, AVMEDIA_TYPE_AUDIO) << "stream " << i;
        }
    }
    // Fatal, because audio is still -1 when no AAC stream was found and is used as an index next.
    ASSERT_EQ(aac_streams, 1);
    const AVCodecParameters *par = fc->streams[audio]->codecpar;
    EXPECT_EQ(std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size), asc);
    AVPacket *pkt = av_packet_alloc();
    std::vector<std::vector<uint8_t>> packets;
    while (av_read_frame(fc, pkt) >= 0) {
        // The bytes are copied out here, since av_packet_unref() releases the packet's data before
        // the next read.
        if (pkt->stream_index == audio) packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fc);
    EXPECT_EQ(packets.size(), frames.size());
    // Equality in number, order and content: one packet for each frame, with no transport or SL
    // bytes left in it.
    EXPECT_TRUE(packets == frames);
    for (const std::string &p : {wav, ts, raw}) std::remove(p.c_str());
}
#endif

}  // namespace
}  // namespace kqbsac::bsacdec

#endif
