// SPDX-License-Identifier: BSD-2-Clause
// Finding the ER BSAC stream of a container: the selection rule on its own,
// and the libavformat path on files that libavformat itself writes, with an
// AAC LC stream before the ER BSAC one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bsacdec/container_input.h"
#include "bsacdec/libav.h"
#include "bsacdec/stream_select.h"
#include "temp_file.h"

#ifdef KQ_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}
#endif

namespace kqbsac::bsacdec {
namespace {

// The selection rule is tested on hand-made StreamCandidate lists, with these configurations
// telling the streams apart. With KQ_HAVE_LIBAV, frames() makes packets, mux() writes them to a
// temporary file, and container_open and container_read must find the BSAC stream and return its
// packets unchanged. Without it, the one container test checks the refusal message.
const std::vector<uint8_t> kAacLc{0x12, 0x10};     // object type 2, 44.1 kHz, stereo
// An AudioSpecificConfig starts with five bits of object type, four of frequency index and four of
// channels. 0xB2 0x10 is 10110 0100 0010: type 22, index 4, two channels.
const std::vector<uint8_t> kBsac{0xB2, 0x10};      // object type 22, 44.1 kHz, stereo
const std::vector<uint8_t> kBsacMono{0xB1, 0x88};  // object type 22, 48 kHz, mono

// Passing mpeg4 as false gives a stream whose bytes read as BSAC but whose codec is something
// else, which the rule must refuse.
StreamCandidate audio(std::vector<uint8_t> config, bool mpeg4 = true) {
    StreamCandidate c;
    c.audio = true;
    c.mpeg4_audio = mpeg4;
    c.config = std::move(config);
    return c;
}

// A default candidate has its audio flag clear, which is what the "not audio" row relies on.
StreamCandidate video() { return StreamCandidate{}; }

TEST(BsacdecStreamSelect, Rules) {
    struct Case {
        const char *name;
        std::vector<StreamCandidate> streams;
        // -1 asks for the first BSAC stream. Other values index all streams, video included, as
        // the returned index does: in the first row the BSAC stream after video and AAC is 2.
        int wanted;
        SelectStatus status;
        int index;
        const char *says;  // part of the problem text, "" when chosen
    } cases[] = {
        {"first BSAC after video and AAC",
         {video(), audio(kAacLc), audio(kBsac), audio(kBsacMono)},
         -1,
         SelectStatus::ok,
         2,
         ""},
        {"named second BSAC", {audio(kBsac), audio(kBsacMono)}, 1, SelectStatus::ok, 1, ""},
        {"only AAC LC",
         {audio(kAacLc)},
         -1,
         SelectStatus::not_bsac,
         -1,
         "stream 0: AAC LC (object type 2)"},
        {"named AAC LC",
         {audio(kAacLc), audio(kBsac)},
         0,
         SelectStatus::not_bsac,
         -1,
         "AAC LC (object type 2)"},
        {"named video", {video(), audio(kBsac)}, 0, SelectStatus::not_bsac, -1, "not audio"},
        {"index past the end",
         {audio(kBsac)},
         1,
         SelectStatus::no_such_stream,
         -1,
         "no stream 1 (the input has 1)"},
        {"no audio", {video()}, -1, SelectStatus::none, -1, "no audio stream"},
        {"no streams", {}, -1, SelectStatus::none, -1, "no audio stream"},
        {"BSAC bits under another codec",
         {audio(kBsac, false)},
         -1,
         SelectStatus::not_bsac,
         -1,
         "not MPEG-4 audio"},
        {"no configuration",
         {audio({})},
         -1,
         SelectStatus::not_bsac,
         -1,
         "without a configuration"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StreamSelection s = select_bsac_stream(c.streams, c.wanted);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.index, c.index);
        // Searching for "" succeeds in any string, so this line proves nothing for the chosen
        // rows; the emptiness check below covers them.
        EXPECT_NE(s.problem.find(c.says), std::string::npos) << s.problem;
        if (c.status == SelectStatus::ok) {
            EXPECT_TRUE(s.problem.empty());
        }
    }
}

#ifdef KQ_HAVE_LIBAV

struct MuxStream {
    std::vector<uint8_t> config;
    int sample_rate;
    int channels;
};

// Writes a container with the given audio streams through libavformat's
// muxer; stream s gets packets[s], one per 1024-sample frame.
bool mux(const std::string &path, const char *format, const std::vector<MuxStream> &streams,
         const std::vector<std::vector<std::vector<uint8_t>>> &packets) {
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, format, path.c_str()) < 0) return false;
    bool ok = true;
    for (const MuxStream &m : streams) {
        AVStream *st = avformat_new_stream(oc, nullptr);
        AVCodecParameters *par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        // Both kinds of stream are muxed under the same codec id. The object type inside the
        // extradata is what separates them, so the reader has to parse the configuration.
        par->codec_id = AV_CODEC_ID_AAC;
        par->sample_rate = m.sample_rate;
        av_channel_layout_default(&par->ch_layout, m.channels);
        // The codec parameters own this buffer and avformat_free_context releases it, so it must
        // come from libav's allocator. The zeroed padding is required by libav and is not counted
        // in extradata_size.
        par->extradata =
            static_cast<uint8_t *>(av_mallocz(m.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(m.config.begin(), m.config.end(), par->extradata);
        par->extradata_size = static_cast<int>(m.config.size());
        // This is a request: avformat_write_header may choose another time base, which is why the
        // packet loop reads it back from the stream.
        st->time_base = AVRational{1, m.sample_rate};
    }
    ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(oc, nullptr) >= 0;
    size_t longest = 0;
    for (const auto &p : packets) longest = std::max(longest, p.size());
    for (size_t i = 0; ok && i < longest; ++i) {
        // Round i writes packet i of each stream, so the timestamps of the streams advance
        // together. A stream that has run out is skipped.
        for (size_t s = 0; ok && s < packets.size(); ++s) {
            if (i >= packets[s].size()) continue;
            AVPacket *pkt = av_packet_alloc();
            ok = av_new_packet(pkt, static_cast<int>(packets[s][i].size())) == 0;
            if (ok) {
                std::copy(packets[s][i].begin(), packets[s][i].end(), pkt->data);
                pkt->stream_index = static_cast<int>(s);
                // Timestamps count in the muxer's time base. With Matroska's millisecond ticks,
                // packet 1 at 44.1 kHz starts at 1024/44100 s, which becomes 23.
                const AVRational tb = oc->streams[s]->time_base;
                pkt->pts = pkt->dts = av_rescale_q(static_cast<int64_t>(i) * 1024,
                                                   AVRational{1, streams[s].sample_rate}, tb);
                pkt->duration = av_rescale_q(1024, AVRational{1, streams[s].sample_rate}, tb);
                ok = av_interleaved_write_frame(oc, pkt) >= 0;
            }
            // Reached on failure as well. After a write the packet's data belongs to the muxer and
            // the packet is blank, so this frees just the shell.
            av_packet_free(&pkt);
        }
    }
    // The trailer completes the file and needs a written header, so it is skipped after a failure.
    // Closing and freeing below happen either way.
    if (ok) ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

// Packets that look like frames: a frame_length field that matches the
// size, then bytes that tell the packets apart.
std::vector<std::vector<uint8_t>> frames(int count, uint8_t salt) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        // Sizes cycle from 40 to 118 bytes in steps of 13, so neighbouring packets differ in
        // length and a lost packet boundary shows.
        const size_t n = 40 + static_cast<size_t>(i % 7) * 13;
        std::vector<uint8_t> f(n);
        for (size_t k = 0; k < n; ++k) f[k] = static_cast<uint8_t>(salt + i * 31 + k);
        // frame_length is 11 bits, high bits first: eight here and three at the top of the next
        // byte. For n = 53 that is 6, then 5 << 5; the low five bits of f[1] keep the pattern.
        f[0] = static_cast<uint8_t>(n >> 3);
        f[1] = static_cast<uint8_t>((n & 7) << 5 | (f[1] & 0x1F));
        out.push_back(f);
    }
    return out;
}

// The parameter is a libavformat muxer name, handed to mux() as it is.
class BsacdecContainer : public testing::TestWithParam<const char *> {
protected:
    std::string path() const {
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name ends in "/0" or "/1", and the slash would make a directory
        // of it. The extension then keeps the two formats' files apart.
        std::string name = "bsacdec_" + test.substr(0, test.find('/'));
        return temp_file(name + (std::string(GetParam()) == "mp4" ? ".m4a" : ".mkv"));
    }
    // Runs after a failed ASSERT too, so the file does not stay behind. path() gives the same name
    // on each call within one test.
    void TearDown() override { std::remove(path().c_str()); }
};

TEST_P(BsacdecContainer, PicksTheBsacStreamAndReadsItsPackets) {
    // The two salts make the packet bytes differ between streams, so reading the wrong one fails
    // the comparison.
    const auto aac_packets = frames(12, 0x11);
    const auto bsac_packets = frames(12, 0x77);
    ASSERT_TRUE(mux(path(), GetParam(), {{kAacLc, 44100, 2}, {kBsac, 44100, 2}},
                    {aac_packets, bsac_packets}));

    ContainerInput *in = nullptr;
    ContainerInfo info;
    std::string error;
    ASSERT_EQ(container_open(in, path(), -1, info, error), ContainerStatus::ok) << error;
    EXPECT_EQ(info.stream, 1);
    EXPECT_EQ(info.stream_count, 2);
    EXPECT_EQ(info.asc, kBsac);
    // Twelve frames last about 0.279 s; the tolerance is a little more than one frame of 0.023 s.
    EXPECT_NEAR(info.duration_seconds, 12 * 1024 / 44100.0, 0.03);
    std::vector<std::vector<uint8_t>> got;
    ContainerPacket p;
    // 1 means a packet was delivered and 0 the end of the stream. Each packet is copied out before
    // the next read.
    int r;
    while ((r = container_read(in, p, error)) == 1) got.emplace_back(p.data, p.data + p.size);
    EXPECT_EQ(r, 0) << error;
    EXPECT_EQ(got, bsac_packets);
    container_close(in);

    // Naming the AAC stream is refused, naming the BSAC one works.
    EXPECT_EQ(container_open(in, path(), 0, info, error), ContainerStatus::no_bsac_stream);
    EXPECT_NE(error.find("AAC LC (object type 2)"), std::string::npos) << error;
    // A refused open must hand back a null handle, so there is nothing to close after it.
    EXPECT_EQ(in, nullptr);
    ASSERT_EQ(container_open(in, path(), 1, info, error), ContainerStatus::ok) << error;
    container_close(in);
}

TEST_P(BsacdecContainer, RefusesAnInputWithoutBsac) {
    ASSERT_TRUE(mux(path(), GetParam(), {{kAacLc, 44100, 2}}, {frames(4, 0x11)}));
    ContainerInput *in = nullptr;
    ContainerInfo info;
    std::string error;
    EXPECT_EQ(container_open(in, path(), -1, info, error), ContainerStatus::no_bsac_stream);
    EXPECT_EQ(error, "no ER BSAC audio stream (stream 0: AAC LC (object type 2))");
}

INSTANTIATE_TEST_SUITE_P(BsacdecFormats, BsacdecContainer, testing::Values("mp4", "matroska"));

TEST(BsacdecContainerFiles, UnreadableInputs) {
    ContainerInput *in = nullptr;
    ContainerInfo info;
    std::string error;
    EXPECT_EQ(container_open(in, "/nonexistent/x.m4a", -1, info, error),
              ContainerStatus::cannot_open);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    const std::string junk = temp_file("bsacdec_junk.m4a");
    FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Computed bytes rather than random ones give the format probe the same input on each run.
    for (int i = 0; i < 4096; ++i) std::fputc((i * 7919) & 0xFF, f);
    std::fclose(f);
    EXPECT_EQ(container_open(in, junk, -1, info, error), ContainerStatus::cannot_open);
    EXPECT_EQ(in, nullptr);
    std::remove(junk.c_str());
}

TEST(BsacdecLibav, LoadsTheLibraryItWasBuiltWithAndRefusesOthers) {
    LibAv fns{};
    std::string error;
    ASSERT_TRUE(libav_load(libav_soname(), fns, error)) << error;
    // The test is linked against libavformat itself, so the addresses match just when the loader
    // resolved to that same library.
    EXPECT_EQ(fns.open_input, &avformat_open_input);
    EXPECT_EQ(fns.packet_alloc, &av_packet_alloc);
    EXPECT_EQ(fns.strerror, &av_strerror);

    // Not installed: the loader's own words name the file.
    LibAv none{};
    EXPECT_FALSE(libav_load("libavformat.so.0", none, error));
    EXPECT_NE(error.find("libavformat.so.0"), std::string::npos) << error;
    EXPECT_EQ(none.open_input, nullptr);
    // Loadable, but not libavformat.
    EXPECT_FALSE(libav_load("libm.so.6", none, error));
    EXPECT_EQ(error, "libm.so.6: av_log_set_level is missing");
    // A failed load must not leave a partly filled function table behind.
    EXPECT_EQ(none.log_set_level, nullptr);
}

#else

// A build without the part LIBAV has no container tests; what it has is
// bsacdec's message saying what to install.
TEST(BsacdecContainerFiles, WithoutLibavformatSaysHowToGetIt) {
    // x.m4a is not created here: the answer must be no_support, not cannot_open.
    ContainerInput *in = nullptr;
    ContainerInfo info;
    std::string error;
    EXPECT_FALSE(container_support_built());
    EXPECT_EQ(container_open(in, "x.m4a", -1, info, error), ContainerStatus::no_support);
    EXPECT_NE(error.find("libavformat-dev"), std::string::npos) << error;
}

#endif

}  // namespace
}  // namespace kqbsac::bsacdec
