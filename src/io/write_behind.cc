// A pass's writes, made in order on a thread of their own.

#include "io/write_behind.h"

#include <utility>

#include "platform/platform.h"

namespace vtrim {

// Passes writes from one producing thread to one worker through a ring of kInFlight slots. Hand
// fills a slot, Run makes the oldest write with the mutex released, and its buffer goes to
// returned_, from which the pass collects it. One mutex guards the ring, the counts and the kept
// failure. pass_awaits_ records a single wait, so only one thread may wait as the pass. Nothing
// may be handed over after End.
WriteBehind::WriteBehind(Make make) : make_(std::move(make)) {
  returned_.reserve(kInFlight);
  thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() { End(); }

bool WriteBehind::Ready(Awaited awaited) const {
  switch (awaited) {
    case Awaited::kNothing: return false;
    case Awaited::kRoom: return count_ <= kInFlight / 2;
    case Awaited::kBuffers: return holding_buffers_ == 0;
    case Awaited::kAllMade: return count_ == 0;
  }
  return false;
}

void WriteBehind::AwaitLocked(std::unique_lock<std::mutex>& lock, Awaited awaited) {
  if (Ready(awaited)) return;
  pass_awaits_ = awaited;
  made_.wait(lock, [this, awaited] { return Ready(awaited); });
  pass_awaits_ = Awaited::kNothing;
}

void WriteBehind::WakePass() {
  // With no wait under way pass_awaits_ is kNothing, for which Ready is false, so no wake-up is
  // spent.
  if (Ready(pass_awaits_)) made_.notify_one();
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    thread_waits_ = true;
    work_.wait(lock, [this] { return count_ > 0 || ending_; });
    thread_waits_ = false;
    if (count_ == 0) break;
    // The slot stays counted until the write is made, so Hand cannot fill it while the mutex is
    // released.
    const HandedWrite write = ring_[first_];
    given_back_ = false;
    lock.unlock();
    std::exception_ptr failed;
    try {
      make_(write, *this);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    // A buffer goes back once, here or in GiveBack; twice would list it for two uses and miscount
    // holding_buffers_.
    if (write.buffer != nullptr && !given_back_) {
      returned_.push_back(write.buffer);
      --holding_buffers_;
    }
    first_ = (first_ + 1) % kInFlight;
    --count_;
    WakePass();
  }
  lock.unlock();
  // An interrupt sent to this thread alone counts though it writes nothing
  // more.
  platform::PassOnInterruptsSentHere();
}

void WriteBehind::GiveBack(char* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  given_back_ = true;
  returned_.push_back(buffer);
  --holding_buffers_;
  WakePass();
}

std::exception_ptr WriteBehind::Hand(const HandedWrite& write) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (count_ == kInFlight) AwaitLocked(lock, Awaited::kRoom);
  // With first_ 3 and count_ 2 the write goes to slot 1, behind those in slots 3 and 0.
  ring_[(first_ + count_) % kInFlight] = write;
  ++count_;
  if (write.buffer != nullptr) ++holding_buffers_;
  // A busy thread needs no signal: it tests count_ under the mutex before it sleeps.
  if (thread_waits_) work_.notify_one();
  if (!failure_ || failure_given_) return nullptr;
  failure_given_ = true;
  return failure_;
}

void WriteBehind::TakeBuffers(std::vector<char*>* free) {
  std::lock_guard<std::mutex> lock(mutex_);
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
}

bool WriteBehind::AwaitBuffers(std::vector<char*>* free) {
  std::unique_lock<std::mutex> lock(mutex_);
  AwaitLocked(lock, Awaited::kBuffers);
  const bool any = !returned_.empty();
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
  return any;
}

void WriteBehind::Drain(std::vector<char*>* free) {
  std::unique_lock<std::mutex> lock(mutex_);
  AwaitLocked(lock, Awaited::kAllMade);
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
}

void WriteBehind::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    work_.notify_one();
  }
  // After Finish the destructor comes here again, and finds no thread left to join.
  if (thread_.joinable()) thread_.join();
}

void WriteBehind::Finish(std::vector<char*>* free) {
  End();
  std::lock_guard<std::mutex> lock(mutex_);
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
  if (failure_ && !failure_given_) {
    failure_given_ = true;
    std::rethrow_exception(failure_);
  }
}

}  // namespace vtrim
