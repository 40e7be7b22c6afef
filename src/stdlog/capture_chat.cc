// Chat capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureChat(char*, LineReader&, int) {}

}  // namespace vtrim
