#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace murmelo::engine::kernels {

namespace {

// Set on pool workers and on a thread while it runs a loop, so nested loops run inline.
thread_local bool insideLoop = false;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Workers watch for a new loop this long before they sleep: within a decoder step the next
// loop follows within microseconds, and a futex wake-up costs as much as one of them. Between
// steps (the token's selection) and after the last loop they sleep instead of burning a core.
constexpr auto kSpinTime = std::chrono::microseconds(100);
// Pauses between two looks at the clock.
constexpr int kPausesPerLook = 32;
// The caller spins this many rounds for workers still in a loop before yielding its core.
constexpr int kJoinSpinRounds = 20000;

}  // namespace

struct ThreadPool::Shared {
    int threads = 1;
    std::vector<std::thread> workers;
    std::mutex callMutex;  // one loop at a time

    // The current loop. Written by the caller before `generation` is bumped.
    const std::function<void(int64_t, int64_t)>* body = nullptr;
    int64_t n = 0;
    int64_t chunk = 1;
    int64_t chunks = 0;
    std::atomic<int64_t> nextChunk{0};
    // Workers join a loop only while it is open, and the caller waits only for those that
    // joined: a worker the scheduler has not run yet never holds the caller up.
    std::atomic<bool> open{false};
    std::atomic<int> joined{0};
    std::mutex errorMutex;
    std::exception_ptr error;

    std::atomic<uint64_t> generation{0};  // bumped for every loop; a huge value stops workers
    static constexpr uint64_t kStop = ~uint64_t{0};

    void runChunks() {
        for (;;) {
            const int64_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            const int64_t begin = c * chunk;
            const int64_t end = std::min(n, begin + chunk);
            try {
                (*body)(begin, end);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
            }
        }
    }

    // The generation once it differs from `seen`, or `seen` after kSpinTime without a change.
    uint64_t awaitGeneration(uint64_t seen) const {
        uint64_t g = generation.load(std::memory_order_acquire);
        if (g != seen) return g;
        const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
        do {
            for (int i = 0; i < kPausesPerLook; ++i) {
                cpuRelax();
                g = generation.load(std::memory_order_acquire);
                if (g != seen) return g;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return g;
    }

    void workerLoop() {
        insideLoop = true;
        uint64_t seen = 0;
        for (;;) {
            uint64_t g = awaitGeneration(seen);
            while (g == seen) {
                generation.wait(seen, std::memory_order_acquire);
                g = generation.load(std::memory_order_acquire);
            }
            if (g == kStop) return;
            seen = g;
            // Sequentially consistent join/close pair: either the caller sees this worker
            // joined and waits for it, or this worker sees the loop closed and leaves
            // without touching it.
            joined.fetch_add(1, std::memory_order_seq_cst);
            if (open.load(std::memory_order_seq_cst)) runChunks();
            joined.fetch_sub(1, std::memory_order_release);
        }
    }
};

ThreadPool::ThreadPool(int threads) : shared_(std::make_unique<Shared>()) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    shared_->threads = threads;
    shared_->workers.reserve(threads - 1);
    for (int i = 1; i < threads; ++i) shared_->workers.emplace_back([s = shared_.get()] { s->workerLoop(); });
}

ThreadPool::~ThreadPool() {
    shared_->generation.store(Shared::kStop, std::memory_order_release);
    shared_->generation.notify_all();
    for (auto& t : shared_->workers) t.join();
}

int ThreadPool::size() const { return shared_->threads; }

void ThreadPool::parallelFor(int64_t n, const std::function<void(int64_t, int64_t)>& f) {
    if (n <= 0) return;
    Shared& s = *shared_;
    std::unique_lock lock(s.callMutex, std::defer_lock);
    if (n == 1 || s.threads == 1 || insideLoop || !lock.try_lock()) {
        f(0, n);
        return;
    }

    // A few chunks per thread let a thread that was descheduled fall behind without
    // holding up the others for long.
    const int64_t wanted = std::min<int64_t>(n, int64_t{s.threads} * 4);
    s.body = &f;
    s.n = n;
    s.chunk = (n + wanted - 1) / wanted;
    s.chunks = (n + s.chunk - 1) / s.chunk;
    s.nextChunk.store(0, std::memory_order_relaxed);
    s.error = nullptr;
    s.open.store(true, std::memory_order_seq_cst);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    s.generation.notify_all();

    insideLoop = true;
    s.runChunks();
    insideLoop = false;
    s.open.store(false, std::memory_order_seq_cst);
    // Every worker that joined must have left before `f` and the loop fields go out of scope.
    for (int i = 0; s.joined.load(std::memory_order_seq_cst) != 0; ++i) {
        if (i < kJoinSpinRounds)
            cpuRelax();
        else
            std::this_thread::yield();  // a worker may be waiting for this core
    }
    if (s.error) std::rethrow_exception(s.error);
}

}  // namespace murmelo::engine::kernels
