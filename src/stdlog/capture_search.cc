// Board search capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureSearch(char*, LineReader&) {}

}  // namespace vtrim
