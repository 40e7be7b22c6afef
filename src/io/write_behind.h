// A thread of its own that makes a pass's writes, so that the pass goes on
// cutting while a buffer it filled is converted and written.
//
// Converting a buffer's code page 932 text to UTF-8 costs about as much as
// cutting it, and a pass whose files are kept in UTF-8 would spend half its
// time on it. So such a pass hands each write over, with the buffer that
// holds its bytes, and takes a free buffer meanwhile. The writes are made
// one at a time, in the order handed over, so every file gets its bytes in
// the order the pass cut them; what a write does (the lock, the journal's
// note, the gate, the conversion, the cut-back of a failure) is the
// caller's routine, the same one the pass runs itself when it writes alone.
//
// Only a few writes wait at once: the pass that finds kInFlight of them
// not yet made waits until half are, so the buffers that writes hold stay a
// small, fixed number, and the pass is woken once for every few writes
// rather than for each (a wake-up costs about what a write does). A write
// that fails ends nothing here: its failure is kept, the writes after it
// are still made (the routine leaves a failed file alone), and the first
// failure is given to the pass when it next hands a write over, or thrown
// when it ends the thread, once: the pass decides where to end with it.

#ifndef VTRIM_IO_WRITE_BEHIND_H_
#define VTRIM_IO_WRITE_BEHIND_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vtrim {

struct OutputFile;

// One write handed over: which of the set's writes it is, for which file,
// and the bytes it takes (`buffer` holds `used` bytes, the first `whole` of
// them whole sections; no buffer for a write that takes no bytes).
struct HandedWrite {
  enum class Kind { kHeld, kWholeSections, kFinishSpill };
  Kind kind = Kind::kHeld;
  OutputFile* file = nullptr;
  char* buffer = nullptr;
  size_t used = 0;
  size_t whole = 0;
  uint64_t order = 0;  // where it stands among the writes of whoever hands it over
};

class WriteBehind {
 public:
  // Writes handed over and not yet made, at most: the thread has the next
  // at hand while the pass fills more.
  static constexpr size_t kInFlight = 4;

  // Starts the thread, which makes each write with `make` (given this
  // object, for GiveBack). A throw from `make` is the write's failure.
  using Make = std::function<void(const HandedWrite&, WriteBehind&)>;
  explicit WriteBehind(Make make);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Makes what was handed over and ends the thread; a failure not thrown
  // yet is dropped.
  ~WriteBehind();

  // Hands `write` over, waiting first, where kInFlight writes are under
  // way, until half of them are made. Returns the first failure of an
  // earlier write when it has not been given yet, else nothing.
  std::exception_ptr Hand(const HandedWrite& write);

  // Adds to `free` the buffers of the writes made since the last call.
  void TakeBuffers(std::vector<char*>* free);

  // Waits until every write under way has given its buffer back, and adds
  // the buffers to `free`; false when there were none. (One wake-up for all
  // of them: the pass that waits for a buffer waits for a thread that
  // writes more slowly than it cuts, and each wake-up costs the thread a
  // system call.)
  bool AwaitBuffers(std::vector<char*>* free);

  // Waits until every write handed over has been made, and adds their
  // buffers to `free`.
  void Drain(std::vector<char*>* free);

  // Drains, ends the thread, and throws the first failure of a write when
  // it has not been given yet.
  void Finish(std::vector<char*>* free);

  // For the routine that makes a write, on the thread: the buffer of the
  // write being made is no longer read (its bytes were converted), and
  // goes back now rather than once the write is made.
  void GiveBack(char* buffer);

 private:
  void Run();
  void End();
  // What the pass waits for, while it does.
  enum class Awaited { kNothing, kRoom, kBuffers, kAllMade };
  bool Ready(Awaited awaited) const;
  void AwaitLocked(std::unique_lock<std::mutex>& lock, Awaited awaited);
  // Wakes the pass when what it waits for has come.
  void WakePass();

  Make make_;
  std::mutex mutex_;
  std::condition_variable work_;  // the thread waits on it for a write
  std::condition_variable made_;  // the pass waits on it
  bool thread_waits_ = false;
  Awaited pass_awaits_ = Awaited::kNothing;
  // The writes handed over and not yet made, the first being made.
  std::array<HandedWrite, kInFlight> ring_;
  size_t first_ = 0;
  size_t count_ = 0;
  size_t holding_buffers_ = 0;  // of them, those that hold a buffer
  bool given_back_ = false;     // the buffer of the write being made went back
  std::vector<char*> returned_;
  std::exception_ptr failure_;
  bool failure_given_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace vtrim

#endif  // VTRIM_IO_WRITE_BEHIND_H_
