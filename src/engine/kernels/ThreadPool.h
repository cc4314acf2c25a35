#pragma once
// A fixed set of worker threads for data-parallel loops. The calling thread takes part in
// every loop, so ThreadPool(2) starts one extra thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace murmelo::engine::kernels {

class ThreadPool {
public:
    // threads <= 0 means one per hardware thread.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const;

    // Calls f on contiguous, disjoint ranges [begin, end) that together cover [0, n), spread
    // over the pool's threads, and returns when all calls have finished. The first exception
    // thrown by f is rethrown here (other ranges still run to completion). Calls made from
    // inside f, or while another thread is using the pool, run serially on the caller.
    void parallelFor(int64_t n, const std::function<void(int64_t begin, int64_t end)>& f);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace murmelo::engine::kernels
