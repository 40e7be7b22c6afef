// What many end-to-end tests share: the host's listing headings, the
// time-stamp lines of the default fixture time, the output of a one-log
// run, and the check of every file a run left.

#ifndef VTRIM_TESTS_E2E_FIXTURES_H_
#define VTRIM_TESTS_E2E_FIXTURES_H_

#include <map>
#include <string>

#include "harness.h"

namespace vtrim_test {

// The listing headings as the host prints them (the default messages).
inline const std::string kContents = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n";
inline const std::string kBaseNote = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -BASENOTE-\n";
inline const std::string kWideContents = "-NUM-  -R.DATE- -R.TIME- -SENDER-          -CONTENTS-\n";
inline const std::string kText = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-\n";
inline const std::string kTeleHead = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n";

// The zero-filled time-stamp line of the default fixture time, as on disk.
inline const std::string kStamp =
    "\x81\xA1\x81\xA1\x81\xA1    TIME: 2024-03-07 09:05:04   \x81\xA1\x81\xA1\x81\xA1\r\n";
// The blank-filled form that sendmail.log gets before each sent mail.
inline const std::string kSendStamp =
    "\x81\xA1\x81\xA1\x81\xA1    TIME: 2024- 3- 7  9: 5: 4   \x81\xA1\x81\xA1\x81\xA1\r\n";

// Standard output of a run over a.log with host.fmt up to where it ends:
// `modes` are the lines pass 1 prints about its modes, `rest` all that
// comes after pass 1 begins, the fault that ends the run included.
inline std::string PassOneUntil(const Sandbox& box, const std::string& rest,
                                const std::string& modes = "") {
  return Banner() + "1 file(s) found\nTarget Logfile is " + box.Path("a.log") + "\nFormatFile is " +
         box.FormatPath("host.fmt") + "\n" + modes + "\n-- PASS 1 --\n" + rest;
}

// Standard output of a run that cuts a.log with host.fmt: `modes` are the
// lines pass 1 prints about its modes, `pass1` what it prints while
// cutting, followed by what pass 2 prints when it runs.
inline std::string RunOutput(const Sandbox& box, const std::string& pass1,
                             const std::string& modes = "") {
  return PassOneUntil(box, pass1 + "\nCutted 1 file(s)\nFin. \n", modes);
}

// The same for a run with or without -R.
inline std::string PassOne(const Sandbox& box, const std::string& status, bool display = false) {
  return RunOutput(box, status, display ? "Display Log data\n" : "");
}

// A telegram that arrives, as the host shows it and as telegram.log keeps
// it, and one that the user sends.
inline const std::string kTelegram = "00001  24-03-07 11:00:00 XYZ00001  Hello there\n";
inline const std::string kTelegramText = "24-03-07 11:00:00 XYZ00001  Hello there\n";
inline std::string TeleNotice() { return Sjis("** 電報が届きました **\n"); }
inline std::string Over() { return Sjis("** 以上 **\n"); }
inline std::string SendFor() { return Sjis("送り先 （[1] SYSOP [2] ABC01234 ） :2\n"); }
inline std::string CodeLine() { return Sjis("電文を入力してください ( ２１文字 ) : see you\n"); }
inline std::string SentNotice() { return Sjis("** 電報を送りました **\n"); }
inline const std::string kSentTelegram = "Telegram send to :ABC01234>>see you\r\n";

// The sandbox holds the two fixtures (a.log, host.fmt) and exactly
// `outputs`, byte for byte.
void ExpectOutputs(const Sandbox& box, const std::map<std::string, std::string>& outputs,
                   const std::string& where = "");

}  // namespace vtrim_test

#endif  // VTRIM_TESTS_E2E_FIXTURES_H_
