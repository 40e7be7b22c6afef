// How often each of the host's messages was met on a pass's lines.
//
// A user writing a format file cannot see which of its texts ever match:
// a key typed wrong, or a text one blank off, makes the cut quietly find
// nothing. So every test of a log line against a message goes through one
// of the message-test helpers (log/message_tests.h), which count here, by
// the message's id, each test that holds. A run that does not ask for the
// counts keeps none, and pays one untaken branch per test that holds.

#ifndef VTRIM_LOG_MESSAGE_TALLY_H_
#define VTRIM_LOG_MESSAGE_TALLY_H_

#include <array>
#include <cstdint>

#include "log/log.h"

namespace vtrim {

class MessageTally {
 public:
  // Forgets every count, and counts from now on only when `counting`.
  void Start(bool counting) {
    counts_.fill(0);
    counting_ = counting;
  }

  // Counts a test of message `id` that `held`, and gives `held` back.
  bool Count(MessageId id, bool held) {
    if (held && counting_) ++counts_[id];
    return held;
  }

  // How many tests of message `id` held since Start.
  uint64_t count(MessageId id) const { return counts_[id]; }

 private:
  std::array<uint64_t, kMessageCount> counts_{};
  bool counting_ = false;
};

}  // namespace vtrim

#endif  // VTRIM_LOG_MESSAGE_TALLY_H_
