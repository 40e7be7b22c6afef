// Telegram capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureTelegram(char*, LineReader&) {}

}  // namespace vtrim
