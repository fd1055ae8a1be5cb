#include "output.h"

#include <SDL.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace tolvar::engine {

struct DemandSignal::Impl {
    sem_t sem;
    std::atomic<bool> posted{false};
};

DemandSignal::DemandSignal() : impl_(new Impl) { sem_init(&impl_->sem, 0, 0); }

DemandSignal::~DemandSignal() {
    sem_destroy(&impl_->sem);
    delete impl_;
}

void DemandSignal::post() {
    // sem_post is safe from any thread and never blocks; the flag keeps the count at one.
    if (!impl_->posted.exchange(true, std::memory_order_acq_rel)) sem_post(&impl_->sem);
}

bool DemandSignal::wait(int ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    int rc;
    do rc = sem_clockwait(&impl_->sem, CLOCK_MONOTONIC, &until);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    impl_->posted.store(false, std::memory_order_release);
    return true;
}

namespace {

// Single producer (the pump, under the engine lock), single consumer (SDL's audio thread).
class DeviceOutput final : public Output {
public:
    static std::unique_ptr<DeviceOutput> open(std::string& note, DemandSignal* demand) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            note = std::string("no audio (") + SDL_GetError() + ")";
            return nullptr;
        }
        auto out = std::unique_ptr<DeviceOutput>(new DeviceOutput);
        SDL_AudioSpec want{}, have{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // 93 ms a buffer. The device's wake-ups (and, through demand, the pump's) follow
        // its buffer size: a sound server asks for a small buffer in many small pieces
        // (PulseAudio: about 330 wake-ups a second at 1,024 frames, 70 at 4,096). A pause
        // or a song change is heard within that time, well inside what a person notices
        // of a music player.
        want.samples = kDeviceFrames;
        want.callback = &DeviceOutput::callback;
        want.userdata = out.get();
        out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (out->device_ == 0) {
            note = std::string("no audio device (") + SDL_GetError() + ")";
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        // The pump refills after each buffer the device takes, so the queue needs one
        // buffer and a margin for the pump to answer; a device that takes bigger buffers
        // than asked gets a deeper queue.
        out->pull_ = std::max<int>(have.samples, kBlockFrames);
        out->target_ = std::max(kQueueBlocks * kBlockFrames, out->pull_ + 8 * kBlockFrames);
        out->demand_ = demand;
        std::size_t cap = 1;
        while (cap < static_cast<std::size_t>(out->target_) * 2) cap <<= 1;
        out->ring_.assign(cap, 0);
        return out;
    }

    ~DeviceOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int queuedFrames() override {
        return static_cast<int>(write_.load(std::memory_order_relaxed) -
                                read_.load(std::memory_order_acquire));
    }
    int targetFrames() const override { return target_; }
    int refillFrames() const override { return pull_; }
    int msUntilDemand() override { return -1; }

    void push(const std::int16_t* frames, int count) override {
        std::uint64_t w = write_.load(std::memory_order_relaxed);
        std::uint64_t r = read_.load(std::memory_order_acquire);
        std::size_t mask = ring_.size() - 1;
        count = std::min<std::uint64_t>(count, ring_.size() - (w - r));
        for (int i = 0; i < count; ++i) {
            std::uint32_t f;
            std::memcpy(&f, frames + 2 * i, 4);
            ring_[(w + i) & mask] = f;
        }
        write_.store(w + count, std::memory_order_release);
    }

    void setRunning(bool running) override { SDL_PauseAudioDevice(device_, running ? 0 : 1); }

    void flush() override {
        // SDL holds the device lock while its callback runs, so the reader is never
        // half-way through the ring here.
        SDL_LockAudioDevice(device_);
        read_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
        primed_.store(false, std::memory_order_relaxed);
        SDL_UnlockAudioDevice(device_);
        if (demand_) demand_->post();
    }

    Mode mode() const override { return Device; }

private:
    DeviceOutput() = default;

    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<DeviceOutput*>(user);
        int want = len / 4;
        std::uint64_t r = self->read_.load(std::memory_order_relaxed);
        std::uint64_t w = self->write_.load(std::memory_order_acquire);
        // After a start, a flush or an underrun, play only once a whole buffer is queued:
        // a buffer that is part song and part silence is a gap in the middle of the music.
        if (!self->primed_.load(std::memory_order_relaxed)) {
            if (w - r < static_cast<std::uint64_t>(want)) {
                std::memset(stream, 0, static_cast<std::size_t>(len));
                if (self->demand_) self->demand_->post();
                return;
            }
            self->primed_.store(true, std::memory_order_relaxed);
        }
        int n = static_cast<int>(std::min<std::uint64_t>(want, w - r));
        if (n < want) self->primed_.store(false, std::memory_order_relaxed);
        std::size_t mask = self->ring_.size() - 1;
        for (int i = 0; i < n; ++i) std::memcpy(stream + 4 * i, &self->ring_[(r + i) & mask], 4);
        // An underrun plays silence rather than stale samples.
        std::memset(stream + 4 * n, 0, static_cast<std::size_t>(len - 4 * n));
        self->read_.store(r + n, std::memory_order_release);
        if (self->demand_) self->demand_->post();
    }

    SDL_AudioDeviceID device_ = 0;
    int target_ = kQueueBlocks * kBlockFrames;
    int pull_ = kDeviceFrames;
    DemandSignal* demand_ = nullptr;
    std::vector<std::uint32_t> ring_;
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<bool> primed_{false};  // the callback plays from the queue (see callback)
};

// Consumes the queue at the sample rate of the wall clock, like a device would.
class PacedNullOutput final : public Output {
public:
    int queuedFrames() override {
        std::int64_t consumed = consumed_;
        if (running_) {
            auto elapsed = std::chrono::steady_clock::now() - since_;
            consumed += std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                        kSampleRate / 1000000;
        }
        if (consumed >= produced_) {
            // Underrun: the device would have played silence; restart the clock from here.
            consumed_ = produced_;
            since_ = std::chrono::steady_clock::now();
            return 0;
        }
        return static_cast<int>(produced_ - consumed);
    }
    void push(const std::int16_t*, int count) override { produced_ += count; }
    int msUntilDemand() override {
        if (!running_) return 1000;
        const int above = queuedFrames() - (targetFrames() - refillFrames());
        return above <= 0 ? 0 : (above * 1000 + kSampleRate - 1) / kSampleRate;
    }
    void setRunning(bool running) override {
        if (running == running_) return;
        if (!running) consumed_ = produced_ - queuedFrames();
        since_ = std::chrono::steady_clock::now();
        running_ = running;
    }
    void flush() override {
        consumed_ = produced_;
        since_ = std::chrono::steady_clock::now();
    }
    Mode mode() const override { return PacedNull; }

private:
    bool running_ = false;
    std::int64_t produced_ = 0;
    std::int64_t consumed_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// Offline rendering: the queue is always empty, so each slice renders a full queue.
class UnpacedOutput final : public Output {
public:
    int queuedFrames() override { return 0; }
    void push(const std::int16_t*, int) override {}
    void setRunning(bool) override {}
    void flush() override {}
    Mode mode() const override { return Unpaced; }
};

}  // namespace

std::unique_ptr<Output> makeOutput(int mode, std::string& note, DemandSignal* demand) {
    if (mode == Output::Unpaced) return std::make_unique<UnpacedOutput>();
    if (mode == Output::PacedNull) return std::make_unique<PacedNullOutput>();
    if (auto device = DeviceOutput::open(note, demand)) return device;
    return std::make_unique<PacedNullOutput>();
}

}  // namespace tolvar::engine
