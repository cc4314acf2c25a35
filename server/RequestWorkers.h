#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murmelo::accountd {

// The threads that answer requests which wait on the database. The HTTP threads hand such a
// request over and go on serving other connections, so a database that is slow or gone ties
// up these threads only, never the ones that answer the health check.
class RequestWorkers {
 public:
  RequestWorkers(unsigned threads, size_t maxQueued);
  ~RequestWorkers();
  RequestWorkers(const RequestWorkers&) = delete;
  RequestWorkers& operator=(const RequestWorkers&) = delete;

  // False when `maxQueued` jobs already wait, or the workers are stopping: the job is then not
  // run, and the caller answers for it.
  bool submit(std::function<void()> job);
  // Runs every job already queued, then ends the threads.
  void stop();

 private:
  void run();

  size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace murmelo::accountd
