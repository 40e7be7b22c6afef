// Mail capture (not yet built).

#include "stdlog/stdlog.h"

namespace vtrim {

void CaptureMail(char*, LineReader&) {}
void CaptureSentMail(char*, LineReader&) {}

}  // namespace vtrim
