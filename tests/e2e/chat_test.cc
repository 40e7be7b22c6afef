// Chats: the chat sweep finds every stay in the chat room and copies it to
// chat.log, each after a time-stamp line, less the host's own traffic.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

std::string Enter() { return Sjis("ABC01234: ** チャットルームに入室しました **\n"); }
std::string Leave() { return Sjis("ABC01234: ** 退室します **\n"); }

const std::string kFormat = "#MyIDMes= ABC01234\n";

// Standard output of a chat-mode run over a.log.
std::string ChatRunOutput(const Sandbox& box, const std::string& pass1,
                          const std::string& modes = "Chatlog Searching MODE\n") {
  return RunOutput(box, pass1, modes);
}

TEST(Chat, EveryChatIsAppendedAfterItsOwnTimeStampWithoutTheHostsLines) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("chat.log", "earlier\r\n");
  box.Write("a.log", "before the chat\n" + Enter() + "XYZ00001: hello\n" + "\n" +
                         "TASK1 started\n" + "TASKa is text\n" + "task1 is text\n" + "!who\n" +
                         // A telegram arrives: notice, listing and closing line.
                         TeleNotice() + kTeleHead + kTelegram + Sjis("** 以上 **\n") +
                         "ABC01234: fine\b\b\b\bgood\n" +
                         // The user sends a telegram.
                         SendFor() + CodeLine() + SentNotice() + Over() +
                         // Only the whole sent notice is the host's.
                         Sjis("** 電報を送りました **の話\n") + Leave() + "between the chats\n" +
                         Enter() + "XYZ00001: again\n" + Leave() + "after\n");
  RunResult run = RunVtrim(box, {"-1C", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  // The telegrams reach telegram.log through the scan, not the chat.
  EXPECT_EQ(run.out, ChatRunOutput(box,
                                   "\x1b[33mFound Telegram\x1b[0m\n"
                                   "\x1b[36mSending Telegram\x1b[0m\n"
                                   "\x1b[31mSearching ChatLog\x1b[0m\n"
                                   "\x1b[31mFound ChatLog\x1b[0m\n"
                                   "\x1b[31mFound ChatLog\x1b[0m\n"));
  ExpectOutputs(box, {{"chat.log", "earlier\r\n" + kStamp +
                                       Crlf("XYZ00001: hello\nTASKa is text\ntask1 is text\n"
                                            "ABC01234: good\n" +
                                            Sjis("** 電報を送りました **の話\n") + Leave()) +
                                       kStamp + Crlf("XYZ00001: again\n" + Leave())},
                      {"telegram.log", kStamp + Crlf(kTelegramText) + kSentTelegram}});
}

TEST(Chat, LeavingLineIsKeptAsItCameAndDisplayEchoesEveryLine) {
  Sandbox box;
  // Messages that hold a backspace show what normalising would change.
  box.Write("host.fmt", "#MyIDMes= ABC01234\n#EntChatMes= in\n#RemChatMes= byx\be\n");
  box.Write("a.log", "ABC01234: in\nXYZ00001: hix\bi\nABC01234: byx\be\n");
  RunResult run = RunVtrim(box, {"-1CER", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, ChatRunOutput(box,
                                   "Searching ChatLog\nFound ChatLog\n"
                                   "Chat:XYZ00001: hii\nChat:ABC01234: byx\be\n",
                                   "Display Log data\nChatlog Searching MODE\n"));
  ExpectOutputs(box, {{"chat.log", kStamp + Crlf("XYZ00001: hii\nABC01234: byx\be\n")},
                      {"telegram.log", kStamp}});
}

TEST(Chat, TelegramNoticeAndTheEndOfTheLogCutTheChat) {
  struct Case {
    std::string name;
    std::string log;
    std::string chat;
  };
  const Case cases[] = {
      // Six characters of the closing line end the notice.
      {"notice closed",
       Enter() + "XYZ00001: hello\n" + TeleNotice() + "XYZ00001: lost\n" + Sjis("** 以上 *\n") +
           "XYZ00001: back\n" + Leave(),
       "XYZ00001: hello\nXYZ00001: back\n" + Leave()},
      {"log ends in the chat", Enter() + "XYZ00001: hello\nXYZ00001: last",
       "XYZ00001: hello\nXYZ00001: last"},
      {"log ends in a notice", Enter() + "XYZ00001: hello\n" + TeleNotice() + "XYZ00001: lost\n",
       "XYZ00001: hello\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1CE", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, ChatRunOutput(box, "Searching ChatLog\nFound ChatLog\n")) << c.name;
    ExpectOutputs(box, {{"chat.log", kStamp + Crlf(c.chat)}, {"telegram.log", kStamp}}, c.name);
  }
}

TEST(Chat, SweepNeedsTheChatOptionAndAnId) {
  struct Case {
    std::string name;
    std::string format;
    std::string enter;
    std::string args;
    std::string modes;
    std::string pass1;
    std::string chat;  // "" for no chat.log
  };
  const std::string chat = kStamp + Crlf("XYZ00001: hello\n" + Leave());
  const std::string unprefixed = Sjis("** チャットルームに入室しました **\n");
  const Case cases[] = {
      {"option and id", kFormat, Enter(), "-1CE", "Chatlog Searching MODE\n",
       "Searching ChatLog\nFound ChatLog\n", chat},
      // The ID prefixes the chat messages: an unprefixed line opens no chat.
      {"line without the id", kFormat, unprefixed, "-1CE", "Chatlog Searching MODE\n",
       "Searching ChatLog\n", ""},
      {"no id", "", unprefixed, "-1CE", "", "", ""},
      {"no option", kFormat, Enter(), "-1E", "", "", ""},
      // -H hides the sweep's tags, not the sweep.
      {"hidden status", kFormat, Enter(), "-1CEH", "Chatlog Searching MODE\n", "", chat},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", c.enter + "XYZ00001: hello\n" + Leave());
    RunResult run = RunVtrim(box, {c.args, "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, ChatRunOutput(box, c.pass1, c.modes)) << c.name;
    std::map<std::string, std::string> outputs = {{"telegram.log", kStamp}};
    if (!c.chat.empty()) outputs["chat.log"] = c.chat;
    ExpectOutputs(box, outputs, c.name);
  }
}

}  // namespace
}  // namespace vtrim_test
