// A bound on a test that would hang if the fault it looks for is there (a deadlock, a wait on a
// thread that does not exist): past the limit the process says what did not finish and ends, so
// that the test fails instead of running into CTest's timeout.
#ifndef VTPARAMGEN_TESTS_SUPPORT_DEADLINE_H_
#define VTPARAMGEN_TESTS_SUPPORT_DEADLINE_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace vtptest {

// Runs `body`; when it has not returned within `limit`, reports `what` on stderr and aborts (its
// threads could never be joined).
inline void within(std::chrono::seconds limit, const char* what,
                   const std::function<void()>& body) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "%s: not finished after %lld s: deadlock\n", what,
                   static_cast<long long>(limit.count()));
      std::abort();
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_DEADLINE_H_
