// The line scans pass over every line whose first byte no message test can
// take: for every message and line, a test that holds must hold for a line
// whose first byte is in the set that the test added.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/message_tests.h"

namespace vtrim {
namespace {

void SetMessage(const std::string& text) {
  messages.text[TeleMes] = text;
  message_lengths.length[TeleMes] = static_cast<uint16_t>(text.size());
}

TEST(MessageTestStarts, NoLineATestTakesIsPassedOver) {
  // Short strings of a few bytes, so that empty messages, lone lead bytes
  // and double-byte characters that share a lead byte all come up often.
  const char alphabet[] = {'a', '*', '\n', '\x81', '\x82', '\x40'};
  std::mt19937 random(11);
  std::vector<std::string> strings = {"", "\x81", "a", "\x81\x40", "\n"};
  for (int i = 0; i < 200; ++i) {
    std::string text;
    const int size = static_cast<int>(random() % 4);
    for (int k = 0; k < size; ++k) text += alphabet[random() % sizeof alphabet];
    strings.push_back(text);
  }
  ResetRunState();
  Pass pass;
  for (const std::string& message : strings) {
    SetMessage(message);
    struct Case {
      const char* name;
      void (*add)(MessageTestStarts&);
      bool (*holds)(Pass&, const char*);
    };
    const Case cases[] = {
        {"Equals", [](MessageTestStarts& s) { s.AddEquals(TeleMes); },
         [](Pass& p, const char* l) { return Equals(p, l, TeleMes); }},
        {"BeginsWith 0", [](MessageTestStarts& s) { s.AddBeginsWith(TeleMes, 0); },
         [](Pass& p, const char* l) { return BeginsWith(p, l, TeleMes, 0); }},
        {"BeginsWith 2", [](MessageTestStarts& s) { s.AddBeginsWith(TeleMes, 2); },
         [](Pass& p, const char* l) { return BeginsWith(p, l, TeleMes, 2); }},
        {"BeginsWithLength", [](MessageTestStarts& s) { s.AddBeginsWithLength(TeleMes); },
         [](Pass& p, const char* l) { return BeginsWithLength(p, l, TeleMes); }},
        {"EqualsBytes", [](MessageTestStarts& s) { s.AddBytes(TeleMes); },
         [](Pass& p, const char* l) { return EqualsBytes(p, l, TeleMes); }},
        {"BeginsWithBytes", [](MessageTestStarts& s) { s.AddBytes(TeleMes); },
         [](Pass& p, const char* l) { return BeginsWithBytes(p, l, TeleMes); }},
    };
    for (const Case& c : cases) {
      MessageTestStarts starts;
      c.add(starts);
      const std::array<bool, 256> bytes = starts.Bytes();
      for (const std::string& line : strings) {
        if (!c.holds(pass, line.c_str())) continue;
        EXPECT_TRUE(bytes[static_cast<unsigned char>(line[0])])
            << c.name << ": message \"" << message << "\", line \"" << line << "\"";
      }
    }
  }
  ResetRunState();
}

}  // namespace
}  // namespace vtrim
