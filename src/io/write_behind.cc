// A pass's writes, made in order on a thread of their own.

#include "io/write_behind.h"

#include <utility>

#include "platform/platform.h"

namespace vtrim {

WriteBehind::WriteBehind(Make make) : make_(std::move(make)) {
  returned_.reserve(kInFlight);
  thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() { End(); }

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || ending_; });
    if (count_ == 0) break;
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
    if (write.buffer != nullptr && !given_back_) {
      returned_.push_back(write.buffer);
      --holding_buffers_;
    }
    first_ = (first_ + 1) % kInFlight;
    --count_;
    changed_.notify_all();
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
  changed_.notify_all();
}

std::exception_ptr WriteBehind::Hand(const HandedWrite& write) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ < kInFlight; });
  ring_[(first_ + count_) % kInFlight] = write;
  ++count_;
  if (write.buffer != nullptr) ++holding_buffers_;
  changed_.notify_all();
  if (!failure_ || failure_given_) return nullptr;
  failure_given_ = true;
  return failure_;
}

void WriteBehind::TakeBuffers(std::vector<char*>* free) {
  std::lock_guard<std::mutex> lock(mutex_);
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
}

bool WriteBehind::AwaitBuffer(std::vector<char*>* free) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !returned_.empty() || holding_buffers_ == 0; });
  const bool any = !returned_.empty();
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
  return any;
}

void WriteBehind::Drain(std::vector<char*>* free) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ == 0; });
  free->insert(free->end(), returned_.begin(), returned_.end());
  returned_.clear();
}

void WriteBehind::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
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
