// Other-log capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureOther(char*, LineReader&) {}

}  // namespace vtrim
