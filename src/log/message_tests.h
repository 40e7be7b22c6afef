// The tests by which log lines are recognised by the host's messages.
//
// Each test names its kind, and the kinds must not be exchanged: a byte
// test and a character test differ on lines with double-byte characters,
// and a bound counts characters while a message's length counts bytes, so
// a bound of the whole length makes a test on a message with a double-byte
// character a whole-line equality.

#ifndef VTRIM_LOG_MESSAGE_TESTS_H_
#define VTRIM_LOG_MESSAGE_TESTS_H_

#include <array>
#include <cstdint>
#include <cstring>

#include "log/log.h"
#include "log/pass.h"
#include "text/sjis.h"

namespace vtrim {

// Every test counts in the pass's tally when it holds, so that a check of
// the format file can tell which messages a log ever met.

// The line equals the message, character for character.
inline bool Equals(Pass& pass, const char* line, MessageId id) {
  return pass.tally.Count(id, SjisEquals(line, Mes(id)));
}

// The line equals the message byte for byte.
inline bool EqualsBytes(Pass& pass, const char* line, MessageId id) {
  return pass.tally.Count(id, line[0] == Mes(id)[0] && std::strcmp(line, Mes(id)) == 0);
}

// The line begins with the message's first `bound` characters.
inline bool BeginsWith(Pass& pass, const char* line, MessageId id, uint16_t bound) {
  return pass.tally.Count(id, SjisBeginsWith(line, Mes(id), bound));
}

// The same with the message's byte length less `less` as the bound; the
// bound wraps like the 16-bit count it is.
inline bool BeginsWithLength(Pass& pass, const char* line, MessageId id, int less = 0) {
  return BeginsWith(pass, line, id, static_cast<uint16_t>(Len(id) - less));
}

// The line's first bytes are the whole message, byte for byte.
inline bool BeginsWithBytes(Pass& pass, const char* line, MessageId id) {
  return pass.tally.Count(
      id, Len(id) == 0 || (line[0] == Mes(id)[0] && std::strncmp(line, Mes(id), Len(id)) == 0));
}

// A search line: a double quote and a semicolon at its start.
inline bool IsSearchLine(const char* line) { return line[0] == '"' && line[1] == ';'; }

// The first bytes of the lines that any of a set of message tests may hold
// for, so that a scan may pass over every other line untested. A test that
// may hold whatever a line begins with lets every line through.
class MessageTestStarts {
 public:
  // Equals: a line that holds the message's first character begins with
  // its first byte, unless the message begins with no real character.
  void AddEquals(MessageId id) {
    if (!HasFirstCharacter(Mes(id))) every_line_ = true;
    AddByte(static_cast<unsigned char>(Mes(id)[0]));
  }

  // BeginsWith over `bound` characters: as Equals, but a bound of 0 holds
  // for every line.
  void AddBeginsWith(MessageId id, uint16_t bound) {
    if (bound == 0) every_line_ = true;
    AddEquals(id);
  }

  // BeginsWithLength with nothing taken off the length.
  void AddBeginsWithLength(MessageId id) { AddBeginsWith(id, Len(id)); }

  // EqualsBytes or BeginsWithBytes: the line begins with the message's
  // first byte, unless the message is empty.
  void AddBytes(MessageId id) {
    if (Len(id) == 0) every_line_ = true;
    AddByte(static_cast<unsigned char>(Mes(id)[0]));
  }

  void AddByte(unsigned char byte) { starts_[byte] = true; }

  // The set, indexed by the unsigned byte value, as a line reader takes it.
  std::array<bool, 256> Bytes() const {
    if (!every_line_) return starts_;
    std::array<bool, 256> all;
    all.fill(true);
    return all;
  }

 private:
  std::array<bool, 256> starts_{};
  bool every_line_ = false;
};

}  // namespace vtrim

#endif  // VTRIM_LOG_MESSAGE_TESTS_H_
