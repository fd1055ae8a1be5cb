// Thread contract: see importjob.h.
#include "library/importjob.h"

#include <malloc.h>

#include <chrono>
#include <mutex>

namespace tolvar {

// What the worker and the posted work share; outlives the job while posted work is queued.
struct ImportJob::Shared {
    std::atomic<bool> cancel{false};
    std::atomic<bool> alive{true};  // false once the job is gone: posted work does nothing
    ImportJob* job = nullptr;
};

ImportJob::ImportJob(PostFn post) : post_(std::move(post)), shared_(std::make_shared<Shared>()) {
    shared_->job = this;
}

ImportJob::~ImportJob() {
    shared_->alive = false;
    shared_->cancel = true;
    Join();
}

void ImportJob::Join() {
    if (worker_.joinable()) worker_.join();
}

void ImportJob::Cancel() {
    again_.reset();
    if (running_) shared_->cancel = true;
}

void ImportJob::Start(library::ImportOptions options) {
    if (running_) {
        again_ = std::move(options);
        shared_->cancel = true;
        return;
    }
    Launch(std::move(options));
}

void ImportJob::Launch(library::ImportOptions options) {
    Join();
    shared_->cancel = false;
    running_ = true;
    if (OnStarted) OnStarted();
    std::shared_ptr<Shared> shared = shared_;
    PostFn post = post_;
    worker_ = std::thread([shared, post, options = std::move(options)] {
        auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        auto progress = [&](const library::ImportProgress& p) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(50) && p.done < p.total) return;
            last = now;
            post([shared, p] {
                if (shared->alive && shared->job->OnProgress && shared->job->running_) shared->job->OnProgress(p);
            });
        };
        auto result = std::make_shared<library::ImportResult>(library::RunImport(options, progress, &shared->cancel));
        // What the run held (the walk, the cache, the generated texts) goes back to the
        // system rather than staying with this thread's heap for the program's life.
        malloc_trim(0);
        post([shared, result] {
            if (!shared->alive) return;
            ImportJob& job = *shared->job;
            job.Join();
            job.running_ = false;
            if (job.again_) {
                job.changedBefore_ = job.changedBefore_ || result->changed;
                library::ImportOptions next = std::move(*job.again_);
                job.again_.reset();
                job.Launch(std::move(next));
                return;
            }
            result->changed = result->changed || job.changedBefore_;
            job.changedBefore_ = false;
            if (job.OnFinished) job.OnFinished(*result);
        });
    });
}

}  // namespace tolvar
