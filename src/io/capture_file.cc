// Buffered appending with line feeds written as CR LF.

#include "io/capture_file.h"

#include "log/log.h"

namespace vtrim {

CaptureFile::~CaptureFile() {
  if (!file_.is_open()) return;
  if (used_ > 0) platform::WriteAll(file_, buffer_, used_);
  platform::CloseFile(&file_);
}

bool CaptureFile::OpenAppend(const std::string& path) {
  used_ = 0;
  return platform::OpenForAppend(path, &file_);
}

void CaptureFile::Flush() {
  if (used_ == 0) return;
  size_t size = used_;
  used_ = 0;
  if (!platform::WriteAll(file_, buffer_, size)) FatalExit(6);
}

void CaptureFile::Write(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Room for a CR LF pair keeps the pair in one buffer.
    if (used_ + 2 > sizeof buffer_) Flush();
    if (*p == '\n') buffer_[used_++] = '\r';
    buffer_[used_++] = *p;
  }
}

void CaptureFile::Close() {
  if (!file_.is_open()) return;
  Flush();
  if (!platform::CloseFile(&file_)) FatalExit(6);
}

}  // namespace vtrim
