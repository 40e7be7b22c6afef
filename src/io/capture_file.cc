// Buffered appending with line feeds written as CR LF.

#include "io/capture_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "io/output_notes.h"
#include "log/log.h"

namespace vtrim {

namespace {
std::optional<platform::FileIdentity> guarded_log;
}  // namespace

void GuardLogFile(const std::string& path) {
  guarded_log = path.empty() ? std::nullopt : platform::IdentityOf(path);
}

CaptureFile::~CaptureFile() {
  if (!file_.is_open()) return;
  if (used_ > 0) platform::WriteAll(file_, buffer_, used_);
  platform::CloseFile(&file_);
}

bool CaptureFile::OpenAppend(const std::string& path) {
  used_ = 0;
  bool created = false;
  if (!platform::OpenForAppend(path, &file_, &created)) return false;
  std::optional<platform::FileIdentity> identity = platform::IdentityOf(file_);
  if (guarded_log && identity == guarded_log) {
    platform::CloseFile(&file_);
    return false;
  }
  // A file whose identity cannot be learnt cannot be found again to be
  // synced; noting a default one makes the sync fail rather than skip it.
  NoteOutput(path, identity.value_or(platform::FileIdentity{}), created);
  return true;
}

void CaptureFile::Flush() {
  if (used_ == 0) return;
  size_t size = used_;
  used_ = 0;
  if (!platform::WriteAll(file_, buffer_, size)) FatalExit(6);
}

void CaptureFile::Append(const char* bytes, size_t size) {
  while (size > 0) {
    if (used_ == sizeof buffer_) Flush();
    const size_t room = std::min(size, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes, room);
    used_ += room;
    bytes += room;
    size -= room;
  }
}

void CaptureFile::Write(const char* text) {
  while (*text != '\0') {
    // The bytes up to the next line feed go out as they are; one search
    // finds the line feed or the end.
    const char* feed = std::strchr(text, '\n');
    if (feed == nullptr) {
      Append(text, std::strlen(text));
      return;
    }
    Append(text, static_cast<size_t>(feed - text));
    // Room for a CR LF pair keeps the pair in one buffer.
    if (used_ + 2 > sizeof buffer_) Flush();
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    text = feed + 1;
  }
}

void CaptureFile::Close() {
  if (!file_.is_open()) return;
  Flush();
  if (!platform::CloseFile(&file_)) FatalExit(6);
}

}  // namespace vtrim
