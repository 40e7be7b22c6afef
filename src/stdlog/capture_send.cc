// Sent-telegram capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureSendRun(char*, char*, LineReader&) {}
void CaptureSentTelegram(const char*, const char*) {}

}  // namespace vtrim
