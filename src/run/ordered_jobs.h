// Jobs done by the calling thread and a few helper threads, and finished in
// the order they were added: whatever a job has to say is said by the
// calling thread, in that order, so the output is the same as from one
// thread. With no helpers every job is done and finished as it is added.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace dimtag {

template <typename Job>
class OrderedJobs {
public:
    // `work(job, worker)` does a job, on worker 0 (the calling thread) or on
    // helper 1, 2, ...; it must not throw, and jobs on different workers run
    // at the same time. `finish(job)` runs on the calling thread, job by job
    // in the order they were added. At most `most_held` jobs are held
    // unfinished. Up to `helpers` are started, each when a job waits and no
    // helper is free (a run of one page starts one); fewer when the system
    // has no more.
    OrderedJobs(size_t helpers, size_t most_held, std::function<void(Job&, size_t worker)> work,
                std::function<void(Job&)> finish)
        : work_(std::move(work)),
          finish_(std::move(finish)),
          most_held_(helpers > 0 ? most_held : 1),
          most_helpers_(helpers) {}

    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    ~OrderedJobs() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_added_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
    }

    // Workers that may run, the calling thread included.
    size_t workers() const { return most_helpers_ + 1; }

    // From now on at most `most_held` jobs (at least one) are held
    // unfinished; with no helpers it stays one.
    void set_most_held(size_t most_held) {
        std::lock_guard lock(mutex_);
        if (most_helpers_ > 0) most_held_ = std::max<size_t>(most_held, 1);
    }

    // Queues `job`; may do and finish earlier jobs, or this one, first. It
    // returns at once while there is room for more. Of the jobs waiting,
    // a helper takes the heaviest, so that a long one does not come last
    // while every other worker has run out of work; the calling thread the
    // first, which holds up the finishing of the rest.
    void add(Job job, uint64_t weight) {
        std::unique_lock lock(mutex_);
        jobs_.push_back({std::move(job), weight, State::waiting});
        // One helper is enough for one job: waking them all costs each a
        // trip through the kernel for nothing.
        if (free_helpers_ > 0)
            work_added_.notify_one();
        else if (helpers_.size() < most_helpers_)
            start_helper();
        work_until(lock, [this] { return jobs_.size() < most_held_; });
    }

    // Does and finishes every job added so far.
    void finish_all() {
        std::unique_lock lock(mutex_);
        work_until(lock, [this] { return jobs_.empty(); });
    }

private:
    enum class State { waiting, running, done };
    struct Entry {
        Job job;
        uint64_t weight;
        State state;
    };

    Entry* heaviest_waiting() {
        Entry* heaviest = nullptr;
        for (Entry& entry : jobs_) {
            if (entry.state == State::waiting && (!heaviest || entry.weight > heaviest->weight))
                heaviest = &entry;
        }
        return heaviest;
    }

    // The calling thread's: the first job not yet started, which the jobs
    // after it wait for to be finished. While the calling thread does a job
    // nothing is added or finished, so it takes the one that frees the most.
    Entry* first_waiting() {
        for (Entry& entry : jobs_) {
            if (entry.state == State::waiting) return &entry;
        }
        return nullptr;
    }

    // Runs `entry` on `worker` without the lock; a deque keeps every other
    // entry where it is while jobs are added and finished meanwhile.
    void run(std::unique_lock<std::mutex>& lock, Entry& entry, size_t worker) {
        entry.state = State::running;
        lock.unlock();
        work_(entry.job, worker);
        lock.lock();
        entry.state = State::done;
        // Only the calling thread waits for jobs to be done.
        if (caller_waiting_) job_done_.notify_one();
    }

    // Finishes what is done and does jobs until `enough` holds.
    template <typename Enough>
    void work_until(std::unique_lock<std::mutex>& lock, Enough enough) {
        for (;;) {
            while (!jobs_.empty() && jobs_.front().state == State::done) {
                Entry& front = jobs_.front();
                lock.unlock();
                finish_(front.job);
                lock.lock();
                jobs_.pop_front();
            }
            if (enough()) return;
            if (Entry* entry = first_waiting()) {
                run(lock, *entry, 0);
            } else {
                caller_waiting_ = true;
                job_done_.wait(lock);
                caller_waiting_ = false;
            }
        }
    }

    void start_helper() {
        try {
            const size_t helper = helpers_.size() + 1;
            helpers_.emplace_back([this, helper] { help(helper); });
        } catch (const std::exception&) {
            // No thread or no memory for one: those that did start will do.
            most_helpers_ = helpers_.size();
            if (helpers_.empty()) most_held_ = 1;  // each job done as it comes
        }
    }

    void help(size_t helper) {
        keep_signals_from_this_thread();
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_) return;
            if (Entry* entry = heaviest_waiting())
                run(lock, *entry, helper);
            else {
                ++free_helpers_;
                work_added_.wait(lock);
                --free_helpers_;
            }
        }
    }

    std::function<void(Job&, size_t)> work_;
    std::function<void(Job&)> finish_;
    size_t most_held_;
    std::mutex mutex_;
    std::condition_variable work_added_;  // helpers wait on it
    std::condition_variable job_done_;    // the calling thread waits on it
    bool caller_waiting_ = false;
    std::deque<Entry> jobs_;
    bool stopping_ = false;
    size_t most_helpers_;
    size_t free_helpers_ = 0;           // waiting for work
    std::vector<std::thread> helpers_;  // last: they stop before the rest goes
};

}  // namespace dimtag
