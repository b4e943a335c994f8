#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace morvel::tools {

// The most bytes a streaming tool reads or writes in one chunk. The fuzz build
// sets it small, so that short inputs cross several chunks and reach the
// helper thread.
#ifndef MORVEL_TOOLS_CHUNK_BYTES
#define MORVEL_TOOLS_CHUNK_BYTES (256 * 1024)
#endif
inline constexpr std::size_t chunkBytes = MORVEL_TOOLS_CHUNK_BYTES;
static_assert(chunkBytes >= 4 && chunkBytes % 4 == 0, "a chunk holds whole base64 groups");

// One helper thread that runs one job at a time for its owner. The thread is
// started by the first run(); the destructor waits for the job and ends it.
// Where no thread can be started, run() does the job itself.
class HelperThread {
  public:
    HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread();

    // Starts `job` on the helper thread; the previous job must have been waited for.
    void run(std::function<void()> job);
    // Waits until the job has ended and rethrows what it threw.
    void wait();

  private:
    void loop();
    void runHere();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::exception_ptr failure_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Streams chunks through three steps: `fill(chunk)` reads the next chunk and
// returns false when the input has none, `crypt(chunk)` runs the keystream over
// it, `drain(chunk)` writes it out. The keystream is by far the slowest step,
// so while it runs over chunk k on the calling thread, a helper thread drains
// chunk k-1 and fills chunk k+1: reading and writing cost no time of their own.
// Each step sees the chunks in order and never runs beside itself, so the
// output is what one thread would write. The first chunks are handled without
// the helper, so a short input starts no thread. An exception from any step
// ends the stream and reaches the caller once no step is running.
template <typename Chunk, typename Fill, typename Crypt, typename Drain>
void pipeChunks(std::array<Chunk, 3>& chunks, Fill fill, Crypt crypt, Drain drain) {
    Chunk* current = &chunks[0];
    Chunk* next = &chunks[1];
    Chunk* spare = &chunks[2];
    if (!fill(*current)) {
        return;
    }
    bool more = fill(*next);  // declared before the helper, which may still write it
    crypt(*current);
    HelperThread helper;
    while (more) {
        Chunk* const done = current;
        Chunk* const upcoming = spare;
        current = next;
        next = upcoming;
        spare = done;
        helper.run([&, done, upcoming] {
            drain(*done);
            more = fill(*upcoming);
        });
        crypt(*current);
        helper.wait();
    }
    drain(*current);
}

}  // namespace morvel::tools
