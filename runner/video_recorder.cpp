// video_recorder.cpp - the screen and the sound through FFmpeg's encoders.
//
// The simulation's thread takes the frames: a frame whose screen has not
// changed (the card saw no write since the one before, or the picture came
// out the same) is the previous picture again, with nothing drawn or
// converted for it.  An encoder thread hands them to the encoders and the
// muxer, so the show runs on while the frames are coded.  H.264 and VP9 code
// a repeated picture as a frame of skipped blocks; most of a show is the
// wait, so most frames cost little.
#include "runner/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "sim/video/video_frame.h"

namespace runner {

namespace {

namespace fs = std::filesystem;

struct Format {
    const char* extension;
    const char* muxer;
    const char* name;         // in the line that says what was written
    const char* description;  // in --help
    const char* video_codec;
    AVPixelFormat pixels;
    const char* video_options;  // key=value:key=value for the encoder
    const char* audio_codec;
    AVSampleFormat samples;
    int64_t audio_bit_rate;
};

// Fast settings keep a whole show to seconds; they cost size more than
// quality, and the still picture is coded once and then skipped anyway.  A
// constant quantizer spares x264 the look at every frame that rate control
// needs.
// clang-format off
constexpr Format kFormats[] = {
    {".mp4", "mp4", "H.264 in MP4", "H.264 (yuv420p), AAC sound: plays in browsers and players", "libx264",
     AV_PIX_FMT_YUV420P, "preset=ultrafast:qp=18", "aac", AV_SAMPLE_FMT_FLTP, 128000},
    {".webm", "webm", "VP9 in WebM", "VP9 (yuv420p), Vorbis sound: plays in browsers", "libvpx-vp9",
     AV_PIX_FMT_YUV420P, "deadline=realtime:cpu-used=8:row-mt=1:crf=20", "libvorbis", AV_SAMPLE_FMT_FLTP, 128000},
    {".mov", "mov", "QuickTime Animation in MOV", "lossless RGB (QuickTime Animation), PCM sound: every pixel exact",
     "qtrle", AV_PIX_FMT_RGB24, "", "pcm_s16le", AV_SAMPLE_FMT_S16, 0},
};
// clang-format on

const Format* format_for(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const Format& f : kFormats)
        if (extension == f.extension) return &f;
    return nullptr;
}

std::string av_message(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

sim::Nanoseconds frame_time(uint64_t index) {
    constexpr uint64_t rate = VideoRecorder::kFrameRate;
    return index / rate * sim::kSecond + index % rate * sim::kSecond / rate;
}

// A recording ended by a signal leaves nothing behind either: the handler
// removes the temporary file, then the signal takes its course.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
char interrupted_file[4096];
struct sigaction saved_actions[std::size(kEndingSignals)];

extern "C" void remove_interrupted_file(int signal_number) {
    if (interrupted_file[0]) ::unlink(interrupted_file);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void guard_file(const fs::path& file) {
    std::string name = file.string();
    if (name.size() >= sizeof interrupted_file) return;  // too long to keep: only a signal would leave it
    std::memcpy(interrupted_file, name.c_str(), name.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_interrupted_file;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &action, &saved_actions[i]);
}

void unguard_file() {
    if (!interrupted_file[0]) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
    interrupted_file[0] = '\0';
}

// Frames and sound waiting for the encoder thread; enough to ride out a
// burst of new pictures, few enough to bound the memory.
constexpr std::size_t kQueueLength = 32;

struct Job {
    AVFrame* frame = nullptr;
    bool sound = false;
};

}  // namespace

struct VideoRecorder::Impl {
    Impl(sim::Machine& m, const sim::VideoCard& c, std::string p, VideoSettings s)
        : machine(m), card(c), path(std::move(p)), settings(s), terminal(::isatty(STDERR_FILENO) != 0) {}
    ~Impl();

    [[noreturn]] void fail(const std::string& what, int code = 0) const {
        throw std::runtime_error(path + ": " + what + (code ? " (" + av_message(code) + ")" : "") + ".");
    }
    void open();
    AVCodecContext* new_encoder(const char* name);
    AVFrame* new_frame();
    void schedule(uint64_t index);
    void take_frame();
    void queue(Job job);
    void queue_sound(std::size_t count);
    void pump_sound(int64_t limit, bool last);
    void encode_loop();
    void send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void stop_encoder(bool abandon);
    void report(bool done);

    sim::Machine& machine;
    const sim::VideoCard& card;
    std::string path;
    VideoSettings settings;
    const Format* format = nullptr;
    fs::path temporary;
    // Where the video goes: the end of the name's links, or, for a FIFO, a
    // terminal or /dev/null, the name itself, written through at the end.
    files::OutputTarget target;

    // Set up here, then the encoder thread's alone until it has stopped.
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVPacket* packet = nullptr;

    // The simulation's side.
    SwsContext* scaler = nullptr;
    AVFrame* latest = nullptr;  // the picture now on the screen, converted
    std::vector<uint8_t> rgb, next_rgb;
    bool have_picture = false;
    uint64_t writes_seen = 0;
    uint64_t frames = 0, changed = 0;
    std::vector<int16_t> pending;  // samples given, not yet queued
    int64_t samples_queued = 0;
    int64_t sound_block = 0;  // samples the sound encoder takes at a time
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool stopped = false, committed = false;
    bool terminal;
    int64_t second_shown = 0;

    // Between the two.
    std::mutex lock;
    std::condition_variable ready, room;
    std::deque<Job> jobs;
    bool draining = false, abandoning = false;
    std::string error;
    std::thread encoder;
};

VideoRecorder::Impl::~Impl() {
    *alive = false;
    stop_encoder(true);
    for (Job& job : jobs) av_frame_free(&job.frame);
    if (out) {
        if (out->pb) avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    av_frame_free(&latest);
    av_packet_free(&packet);
    if (!committed && !temporary.empty()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    unguard_file();
}

AVCodecContext* VideoRecorder::Impl::new_encoder(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) fail(std::string("this FFmpeg has no ") + name + " encoder to write " + format->extension + " with");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) fail("there is no memory for the encoder");
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
}

AVFrame* VideoRecorder::Impl::new_frame() {
    AVFrame* f = av_frame_alloc();
    if (!f) fail("there is no memory for a frame");
    return f;
}

void VideoRecorder::Impl::open() {
    format = format_for(path);
    if (!format) check_format(path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) fail("that is a directory, not a file to write the video to");
    target = files::output_target(path);
    // A stream takes the file once it is whole, and has no folder of its own
    // for the temporary.
    const fs::path beside =
        target.stream ? fs::temp_directory_path() / fs::path(path).filename() : fs::path(target.path);
    // Built up by appending: GCC 12 at -O3 takes "." + a temporary string
    // for an overlapping copy (a false -Wrestrict).
    std::string hidden = ".";
    hidden += beside.filename().string();
    hidden += '.';
    hidden += std::to_string(::getpid());
    hidden += ".part";
    temporary = beside.parent_path() / hidden;

    av_log_set_level(AV_LOG_QUIET);  // failures come back to us as codes and become our sentences
    const std::string url = "file:" + temporary.string();
    int r = avformat_alloc_output_context2(&out, nullptr, format->muxer, url.c_str());
    if (r < 0 || !out) fail(std::string("this FFmpeg cannot write ") + format->muxer + " files", r);

    // The picture.
    video = new_encoder(format->video_codec);
    video->width = sim::kVideoFrameWidth;
    video->height = sim::kVideoFrameHeight;
    video->pix_fmt = format->pixels;
    video->time_base = AVRational{1, kFrameRate};
    video->framerate = AVRational{kFrameRate, 1};
    video->sample_aspect_ratio = AVRational{1, 1};
    video->bit_rate = 0;  // the quality settings rule, not a bit rate
    // A key frame every 10 s: a player seeks quickly enough, and each one
    // costs the still picture a few frames of refining after it.
    video->gop_size = 10 * kFrameRate;
    video->thread_count = 0;  // as many as the cores allow
    if (format->pixels == AV_PIX_FMT_YUV420P) {
        // Converted as BT.601 with video levels, and labelled so.
        video->color_range = AVCOL_RANGE_MPEG;
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_primaries = AVCOL_PRI_SMPTE170M;
        video->color_trc = AVCOL_TRC_SMPTE170M;
    }
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, format->video_options, "=", ":", 0);
    r = avcodec_open2(video, video->codec, &options);
    av_dict_free(&options);
    if (r < 0) fail(std::string("the ") + format->video_codec + " encoder did not start", r);
    video_stream = avformat_new_stream(out, nullptr);
    if (!video_stream) fail("there is no memory for the video stream");
    video_stream->time_base = video->time_base;
    video_stream->avg_frame_rate = video->framerate;
    avcodec_parameters_from_context(video_stream->codecpar, video);
    latest = new_frame();
    if (format->pixels != AV_PIX_FMT_RGB24) {
        scaler = sws_getContext(video->width, video->height, AV_PIX_FMT_RGB24, video->width, video->height,
                                video->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!scaler) fail("FFmpeg cannot convert the frames for the encoder");
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }

    // The sound.
    if (settings.audio) {
        audio = new_encoder(format->audio_codec);
        audio->sample_fmt = format->samples;
        audio->sample_rate = kSampleRate;
        av_channel_layout_default(&audio->ch_layout, 1);
        audio->bit_rate = format->audio_bit_rate;
        audio->time_base = AVRational{1, kSampleRate};
        // FFmpeg's own AAC encoder's fast search: a whole show's sound in a
        // fraction of the time, for little the ear would miss in FM music.
        AVDictionary* audio_options = nullptr;
        if (std::strcmp(format->audio_codec, "aac") == 0) av_dict_set(&audio_options, "aac_coder", "fast", 0);
        r = avcodec_open2(audio, audio->codec, &audio_options);
        av_dict_free(&audio_options);
        if (r < 0) fail(std::string("the ") + format->audio_codec + " encoder did not start", r);
        audio_stream = avformat_new_stream(out, nullptr);
        if (!audio_stream) fail("there is no memory for the sound stream");
        audio_stream->time_base = audio->time_base;
        avcodec_parameters_from_context(audio_stream->codecpar, audio);
        sound_block = audio->frame_size > 0 ? audio->frame_size : 1024;
    }

    packet = av_packet_alloc();
    if (!packet) fail("there is no memory for the encoder's output");
    guard_file(temporary);
    r = avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) fail("the video cannot be written there", r);
    AVDictionary* muxer_options = nullptr;
    // The index first, so a browser can start playing before it has it all.
    if (std::strcmp(format->muxer, "webm") != 0) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    r = avformat_write_header(out, &muxer_options);
    av_dict_free(&muxer_options);
    if (r < 0) fail("the video cannot be written there", r);

    encoder = std::thread([this] { encode_loop(); });
    schedule(0);
}

// ---------------------------------------------------------------- the simulation's side

void VideoRecorder::Impl::schedule(uint64_t index) {
    std::shared_ptr<bool> live = alive;
    machine.clock.schedule(frame_time(index), [this, live, index] {
        if (!*live || stopped) return;
        take_frame();
        schedule(index + 1);
    });
}

void VideoRecorder::Impl::take_frame() {
    const uint64_t writes = card.picture_writes();
    if (!have_picture || writes != writes_seen) {
        writes_seen = writes;
        sim::video_frame_rgb(card, next_rgb);
        if (!have_picture || next_rgb != rgb) {
            rgb.swap(next_rgb);
            have_picture = true;
            ++changed;
            // A new buffer: the encoder may still hold the one before.
            av_frame_unref(latest);
            latest->format = video->pix_fmt;
            latest->width = video->width;
            latest->height = video->height;
            if (av_frame_get_buffer(latest, 0) < 0) fail("there is no memory for a frame");
            const int stride = sim::kVideoFrameWidth * 3;
            if (scaler) {
                const uint8_t* source[1] = {rgb.data()};
                sws_scale(scaler, source, &stride, 0, sim::kVideoFrameHeight, latest->data, latest->linesize);
            } else {
                for (int y = 0; y < sim::kVideoFrameHeight; ++y)
                    std::memcpy(latest->data[0] + std::ptrdiff_t(y) * latest->linesize[0],
                                rgb.data() + std::size_t(y) * std::size_t(stride), std::size_t(stride));
            }
        }
    }
    AVFrame* frame = av_frame_clone(latest);
    if (!frame) fail("there is no memory for a frame");
    frame->pts = int64_t(frames++);
    queue({frame, false});
    pump_sound(int64_t(frames) * kSamplesPerFrame, false);
    report(false);
}

void VideoRecorder::Impl::queue(Job job) {
    std::unique_lock<std::mutex> l(lock);
    room.wait(l, [&] { return jobs.size() < kQueueLength || !error.empty(); });
    if (!error.empty()) {
        av_frame_free(&job.frame);
        throw std::runtime_error(error);
    }
    jobs.push_back(job);
    l.unlock();
    ready.notify_one();
}

void VideoRecorder::Impl::queue_sound(std::size_t count) {
    AVFrame* f = new_frame();
    f->format = audio->sample_fmt;
    f->sample_rate = kSampleRate;
    f->nb_samples = int(count);
    if (av_channel_layout_copy(&f->ch_layout, &audio->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        fail("there is no memory for the sound");
    }
    if (format->samples == AV_SAMPLE_FMT_S16) {
        std::memcpy(f->data[0], pending.data(), count * sizeof(int16_t));
    } else {
        auto* to = reinterpret_cast<float*>(f->data[0]);
        for (std::size_t i = 0; i < count; ++i) to[i] = float(pending[i]) / 32768.0f;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(count));
    f->pts = samples_queued;
    samples_queued += int64_t(count);
    queue({f, true});
}

// Queues the samples that play before `limit` (a sample count); the last
// time, fills the sound up to it with silence and cuts what lies beyond.
void VideoRecorder::Impl::pump_sound(int64_t limit, bool last) {
    if (!audio) return;
    if (last) pending.resize(std::size_t(std::max<int64_t>(0, limit - samples_queued)), 0);
    while (int64_t(pending.size()) >= sound_block && samples_queued + sound_block <= limit)
        queue_sound(std::size_t(sound_block));
    if (last && !pending.empty()) {
        if (!(audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) pending.resize(std::size_t(sound_block), 0);
        queue_sound(pending.size());
    }
}

void VideoRecorder::Impl::report(bool done) {
    if (!settings.progress) return;
    const double seconds = double(frames) / kFrameRate;
    if (done) {
        std::fprintf(stderr,
                     "%sloader-sim: wrote %s: %.2f s, %s, %d frames a second (%llu frames, %llu of them new)%s.\n",
                     terminal ? "\r\033[K" : "", path.c_str(), seconds, format->name, kFrameRate,
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(changed),
                     audio ? ", with sound" : "");
        return;
    }
    // On a terminal the line counts each second in place; in a log, every ten.
    const int64_t whole = int64_t(seconds);
    const int64_t every = terminal ? 1 : 10;
    if (whole == second_shown || whole % every != 0) return;
    second_shown = whole;
    std::fprintf(stderr, "%sloader-sim: recording %s: %lld s of the show%s", terminal ? "\r" : "", path.c_str(),
                 static_cast<long long>(whole), terminal ? "" : "\n");
    std::fflush(stderr);
}

// ---------------------------------------------------------------- the encoder thread

void VideoRecorder::Impl::encode_loop() {
    try {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> l(lock);
                ready.wait(l, [&] { return !jobs.empty() || draining || abandoning; });
                if (abandoning || jobs.empty()) break;
                job = jobs.front();
                jobs.pop_front();
                // The simulation waits for half the queue to empty, not for
                // each frame: fewer wake-ups.
                if (jobs.size() == kQueueLength / 2) room.notify_one();
            }
            struct Free {
                AVFrame*& f;
                ~Free() { av_frame_free(&f); }
            } free_after{job.frame};
            if (job.sound)
                send(audio, audio_stream, job.frame);
            else
                send(video, video_stream, job.frame);
        }
        if (abandoning) return;
        send(video, video_stream, nullptr);
        if (audio) send(audio, audio_stream, nullptr);
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> l(lock);
        error = e.what();
        for (Job& job : jobs) av_frame_free(&job.frame);
        jobs.clear();
    }
    room.notify_all();
}

void VideoRecorder::Impl::send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int r = avcodec_send_frame(encoder, frame);
    if (r < 0) fail("the encoder failed", r);
    for (;;) {
        r = avcodec_receive_packet(encoder, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) fail("the encoder failed", r);
        if (encoder == video && packet->duration == 0) packet->duration = 1;  // the rate is steady
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        r = av_interleaved_write_frame(out, packet);
        if (r < 0) fail("the video could not be written", r);
    }
}

void VideoRecorder::Impl::stop_encoder(bool abandon) {
    if (!encoder.joinable()) return;
    {
        std::lock_guard<std::mutex> l(lock);
        draining = true;
        abandoning = abandon;
    }
    ready.notify_all();
    encoder.join();
}

// ---------------------------------------------------------------- the class

std::string VideoRecorder::formats_help(const std::string& indent) {
    std::string text;
    for (const Format& f : kFormats) {
        std::string extension = f.extension;
        extension.resize(6, ' ');
        text += indent + extension + f.description + "\n";
    }
    return text;
}

void VideoRecorder::check_format(const std::string& path) {
    if (format_for(path)) return;
    std::string names;
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        names += std::string(i == 0 ? "" : i + 1 == std::size(kFormats) ? " or " : ", ") + kFormats[i].extension;
    throw std::runtime_error(path + ": a video is written as " + names + ", chosen by the file's extension.");
}

VideoRecorder::VideoRecorder(sim::Machine& machine, const sim::VideoCard& card, std::string path,
                             VideoSettings settings)
    : impl_(std::make_unique<Impl>(machine, card, std::move(path), settings)) {
    impl_->open();
}

VideoRecorder::~VideoRecorder() = default;

void VideoRecorder::add_audio(const int16_t* samples, std::size_t count) {
    if (!impl_->audio || impl_->stopped) return;
    impl_->pending.insert(impl_->pending.end(), samples, samples + count);
}

void VideoRecorder::finish() {
    Impl& r = *impl_;
    if (r.stopped) return;
    r.stopped = true;
    const sim::Nanoseconds end = r.machine.clock.now() + r.settings.hold;
    while (frame_time(r.frames) < end) r.take_frame();
    r.pump_sound(int64_t(r.frames) * kSamplesPerFrame, true);
    r.stop_encoder(false);
    if (!r.error.empty()) throw std::runtime_error(r.error);
    int code = av_write_trailer(r.out);
    if (code < 0) r.fail("the video could not be written", code);
    code = avio_closep(&r.out->pb);
    if (code < 0) r.fail("the video could not be written", code);
    std::error_code ec;
    if (r.target.stream) {
        std::ifstream in(r.temporary, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        files::write_through(r.path, bytes);
    } else {
        fs::rename(r.temporary, r.target.path, ec);
        if (ec) r.fail("the video could not be put in place (" + ec.message() + ")");
        r.committed = true;
    }
    r.report(true);
}

uint64_t VideoRecorder::frames() const { return impl_->frames; }

}  // namespace runner
