// The write gate: a count of the passes held, and a flag that closes it.

#include "io/write_gate.h"

#include "platform/platform.h"

namespace vtrim {

WriteGate::Pass::Pass(WriteGate* gate, bool looks) : gate_(gate) {
  if (gate_ != nullptr) gate_->Enter(looks);
}

WriteGate::Pass::~Pass() {
  if (gate_ != nullptr) gate_->Leave();
}

// A closed gate never opens again, nor does an interrupt go away: the wait
// has no end, and the process ends around it. An interrupt sent to this
// thread alone counts from here on.
void WriteGate::Enter(bool looks) {
  if (looks) platform::PassOnInterruptsSentHere();
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return !closed_ && !platform::InterruptHasCome(); });
  ++passes_;
}

void WriteGate::Leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  --passes_;
  if (closed_ && passes_ == 0) changed_.notify_all();
}

// Closed first, then waited on: a writer that comes meanwhile waits at the
// gate instead of keeping the routine waiting behind a stream of writes.
void WriteGate::Close() {
  std::unique_lock<std::mutex> hold(mutex_);
  closed_ = true;
  changed_.wait(hold, [this] { return passes_ == 0; });
}

bool WriteGate::closed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return closed_;
}

}  // namespace vtrim
