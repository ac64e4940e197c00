// The layout and the token check of its result in one call. Where the input is long enough,
// a thread kept for the purpose lexes it while the layout runs, then compares the result with
// it while the layout's check pass runs; elsewhere both are done after the layout.

#include "checked_format.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "python_lexer.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace marlet {
namespace {

long process_id() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// The processors this process may run on: with only one, a second thread would take turns
// with the caller's and gain nothing.
unsigned available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

// A piece of work for the helper; `done` is set, under the helper's lock, once it has run.
struct Job {
  virtual void run() = 0;
  bool done = false;

 protected:
  ~Job() = default;
};

// A thread that runs one job at a time beside the caller's, started on first use and kept
// for the life of the process (never destroyed: it waits on its own members at exit). A call
// that finds it busy, with another caller's job, does its work itself.
class Helper {
 public:
  // The helper of this process, or null when no thread can be had, or only one processor. A
  // forked child, which has none of its parent's threads, starts one of its own.
  static Helper* get() {
    static const bool watched = watch_forks();
    (void)watched;
    static long owner = 0;
    static bool alone = false;  // the owner has one processor only
    const std::lock_guard<std::mutex> lock(guard());
    Helper*& helper = current();
    const long pid = process_id();
    if (owner == pid && (helper != nullptr || alone)) return helper;
    helper = nullptr;  // a parent's, whose thread is not here: left as it is
    owner = pid;
    alone = available_processors() < 2;
    if (alone) return nullptr;
    Helper* fresh = new Helper;
    try {
      std::thread([fresh] { fresh->serve(); }).detach();
    } catch (const std::exception&) {
      delete fresh;
      alone = true;
      return nullptr;
    }
    helper = fresh;
    return helper;
  }

  // Hands `job` to the thread; false when it is busy.
  bool start(Job& job) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (job_ != nullptr) return false;
      job_ = &job;
    }
    changed.notify_all();
    return true;
  }

  // Waits, under `lock` of `mutex`, until `ready()`.
  template <typename Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    changed.wait(lock, ready);
  }

  std::mutex mutex;
  std::condition_variable changed;  // a job was handed over or is done, or a job's input came

 private:
  // The lock over choosing the helper, and the one chosen (both never destroyed).
  static std::mutex& guard() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
  }
  static Helper*& current() {
    static Helper* helper = nullptr;
    return helper;
  }

  // Both locks are held across a fork, so that a child never starts with a lock that one of
  // the threads it lacks was holding (another caller choosing, the helper handing back).
  static bool watch_forks() {
#if !defined(_WIN32)
    pthread_atfork(&before_fork, &after_fork, &after_fork);
#endif
    return true;
  }
  static void before_fork() {
    guard().lock();
    if (Helper* helper = current()) helper->mutex.lock();
  }
  static void after_fork() {
    if (Helper* helper = current()) helper->mutex.unlock();
    guard().unlock();
  }

  void serve() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return job_ != nullptr; });
        job = job_;
      }
      job->run();
      {
        const std::lock_guard<std::mutex> lock(mutex);
        job->done = true;
        job_ = nullptr;
      }
      changed.notify_all();
    }
  }

  Job* job_ = nullptr;
};

// The helper's part of the check: the input lexed, then, once the layout has settled its
// text (or given up on handing one over), the comparison with it.
struct CheckJob final : Job {
  CheckJob(Helper& helper_in, std::string_view code_in, PythonVersion running_in)
      : helper(helper_in), code(code_in), running(running_in) {}

  void run() override {
    try {
      lexed.emplace(code, running);
    } catch (...) {  // out of memory: the caller lexes and compares
      return;
    }
    std::unique_lock<std::mutex> lock(helper.mutex);
    helper.wait(lock, [&] { return settled || abandoned; });
    if (!settled) return;
    lock.unlock();
    try {
      answer = compare_token_streams_up_to_newest(*lexed, text);
    } catch (...) {  // out of memory: the caller compares
      answer.reset();
    }
  }

  Helper& helper;
  const std::string_view code;
  const PythonVersion running;
  std::optional<LexedText> lexed;  // written by the helper; read once it is done
  // Handed over under the helper's lock.
  std::string text;
  bool settled = false;
  bool abandoned = false;
  std::optional<TokenCheck> answer;  // of `text`, written by the helper
};

}  // namespace

FormatResult format_checked(std::string_view code, const FormatOptions& options,
                            PythonVersion running, TokenCheck* tokens) {
  Helper* helper = code.size() >= kLexBesideBytes ? Helper::get() : nullptr;
  std::optional<CheckJob> job;
  if (helper != nullptr) {
    job.emplace(*helper, code, running);
    if (!helper->start(*job)) job.reset();
  }
  if (!job) {
    FormatResult result = format_source(code, options);
    if (result.stable)
      *tokens = compare_token_streams_up_to_newest(LexedText(code, running), result.text);
    return result;
  }
  // The job reads `code` and the text handed to it, and writes itself: the layout's end, how
  // ever it comes, waits for the job's.
  struct Finish {
    CheckJob& job;
    ~Finish() {
      std::unique_lock<std::mutex> lock(job.helper.mutex);
      job.abandoned = true;
      lock.unlock();
      job.helper.changed.notify_all();
      lock.lock();
      job.helper.wait(lock, [&] { return job.done; });
    }
  };
  FormatResult result;
  FormatOptions with_hand_over = options;
  with_hand_over.before_check = [&](std::string_view text) {
    std::string copy(text);
    {
      const std::lock_guard<std::mutex> lock(helper->mutex);
      job->text = std::move(copy);
      job->settled = true;
    }
    helper->changed.notify_all();
  };
  {
    const Finish finish{*job};
    result = format_source(code, with_hand_over);
  }
  if (!result.stable) return result;
  if (job->answer && job->text == result.text) {
    *tokens = *job->answer;
  } else if (job->lexed) {
    *tokens = compare_token_streams_up_to_newest(*job->lexed, result.text);
  } else {
    *tokens = compare_token_streams_up_to_newest(LexedText(code, running), result.text);
  }
  return result;
}

}  // namespace marlet
