/*
 * Runs queued jobs on a fixed set of threads that share one mutex-guarded deque: submit appends a
 * job and wakes one thread, run pops jobs and executes them outside the lock, and stop lets the
 * threads drain the queue before joining them.
 */
#include "server/RequestWorkers.h"

#include <algorithm>
#include <utility>

namespace murmelo::accountd {

RequestWorkers::RequestWorkers(unsigned threads, size_t maxQueued) : maxQueued_(maxQueued) {
  // A count of zero is raised to one, so there is always a thread to take queued jobs.
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { run(); });
}

RequestWorkers::~RequestWorkers() {
  stop();
}

bool RequestWorkers::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= maxQueued_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void RequestWorkers::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void RequestWorkers::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to answer
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is released while the job runs, so other threads and submit are not held up by it.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace murmelo::accountd
