#include "chunk_pipeline.h"

#include <system_error>
#include <utility>

#include "signal_cleanup.h"

namespace morvel::tools {

HelperThread::~HelperThread() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HelperThread::run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        failure_ = nullptr;
        busy_ = true;
    }
    if (!thread_.joinable()) {
        try {
            // The helper keeps the asynchronous signals blocked, so they reach
            // the main thread, which holds them back while it creates, renames
            // or removes the temporary output.
            const SignalsHeld held;
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            // No thread to be had (an address-space or process limit): the
            // job runs here, and the output is the same, only later.
            runHere();
            return;
        }
    }
    changed_.notify_all();
}

void HelperThread::runHere() {
    std::function<void()> job = std::move(job_);
    std::exception_ptr failure;
    try {
        job();
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    busy_ = false;
}

void HelperThread::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void HelperThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        std::function<void()> job = std::move(job_);
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace morvel::tools
