// The tests by which log lines are recognised by the host's messages.
//
// Each test names its kind, and the kinds must not be exchanged: a byte
// test and a character test differ on lines with double-byte characters,
// and a bound counts characters while a message's length counts bytes, so
// a bound of the whole length makes a test on a message with a double-byte
// character a whole-line equality.

#ifndef VTRIM_LOG_MESSAGE_TESTS_H_
#define VTRIM_LOG_MESSAGE_TESTS_H_

#include <cstdint>
#include <cstring>

#include "log/log.h"
#include "text/sjis.h"

namespace vtrim {

// The line equals the message, character for character.
inline bool Equals(const char* line, MessageId id) { return SjisEquals(line, Mes(id)); }

// The line equals the message byte for byte.
inline bool EqualsBytes(const char* line, MessageId id) {
  return line[0] == Mes(id)[0] && std::strcmp(line, Mes(id)) == 0;
}

// The line begins with the message's first `bound` characters.
inline bool BeginsWith(const char* line, MessageId id, uint16_t bound) {
  return SjisBeginsWith(line, Mes(id), bound);
}

// The same with the message's byte length less `less` as the bound; the
// bound wraps like the 16-bit count it is.
inline bool BeginsWithLength(const char* line, MessageId id, int less = 0) {
  return BeginsWith(line, id, static_cast<uint16_t>(Len(id) - less));
}

// The line's first bytes are the whole message, byte for byte.
inline bool BeginsWithBytes(const char* line, MessageId id) {
  return Len(id) == 0 || (line[0] == Mes(id)[0] && std::strncmp(line, Mes(id), Len(id)) == 0);
}

// A search line: a double quote and a semicolon at its start.
inline bool IsSearchLine(const char* line) { return line[0] == '"' && line[1] == ';'; }

}  // namespace vtrim

#endif  // VTRIM_LOG_MESSAGE_TESTS_H_
