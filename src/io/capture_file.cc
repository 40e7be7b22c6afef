// One section's appending, with line feeds written as CR LF.

#include "io/capture_file.h"

#include <algorithm>
#include <cstring>

#include "check.h"

namespace vtrim {

CaptureFile::~CaptureFile() {
  if (file_ != nullptr) outputs_->LeaveSection(file_);
}

bool CaptureFile::OpenAppend(OutputSet& outputs, const std::string& path, platform::Error* why) {
  if (file_ != nullptr) Close();
  outputs_ = &outputs;
  file_ = outputs.BeginSection(path, why);
  return file_ != nullptr;
}

void CaptureFile::Append(const char* bytes, size_t size) { outputs_->Append(file_, bytes, size); }

void CaptureFile::Write(const char* text) {
  // Nearly every call writes one whole line.
  const char* end = std::strchr(text, '\n');
  if (end != nullptr && end[1] == '\0' && AppendWholeLine(text, static_cast<size_t>(end - text))) {
    return;
  }
  WriteInPieces(text);
}

void CaptureFile::WriteLine(const char* line, size_t size) {
  if (size > 0 && line[size - 1] == '\n' && AppendWholeLine(line, size - 1)) return;
  WriteInPieces(line);
}

void CaptureFile::WriteLineText(std::string_view text) {
  if (AppendWholeLine(text.data(), text.size())) return;
  // The appends that WriteInPieces makes of such a line.
  Append(text.data(), text.size());
  AppendLineEnd();
}

void CaptureFile::WriteLineTexts(const std::string_view* texts, size_t count) {
  const std::string_view* const end = texts + count;
  while (texts != end) {
    if (file_->buffer == nullptr) {
      WriteLineText(*texts++);
      continue;
    }
    // The lines that follow the first with a CR LF between, as long as
    // each fits the buffer with its CR LF, as each would alone.
    const char* const from = texts->data();
    const size_t room = kOutputBufferSize - file_->used;
    size_t size = texts->size();
    if (size + 2 > room) {
      WriteLineText(*texts++);
      continue;
    }
    const std::string_view* next = texts + 1;
    while (next != end && next->data() == from + size + 2 && from[size] == '\r' &&
           size + 2 + next->size() + 2 <= room) {
      size += 2 + next->size();
      ++next;
    }
    char* to = file_->buffer + file_->used;
    std::memcpy(to, from, size);
    to[size] = '\r';
    to[size + 1] = '\n';
    file_->used += size + 2;
    texts = next;
  }
}

// A line goes into the buffer in one copy when the buffer has room for it
// and its CR LF.
bool CaptureFile::AppendWholeLine(const char* text, size_t size) {
  if (file_->buffer == nullptr || file_->used + size + 2 > kOutputBufferSize) return false;
  char* to = file_->buffer + file_->used;
  std::memcpy(to, text, size);
  to[size] = '\r';
  to[size + 1] = '\n';
  file_->used += size + 2;
  return true;
}

void CaptureFile::WriteInPieces(const char* text) {
  while (*text != '\0') {
    // The bytes up to the next line feed go out as they are; one search
    // finds the line feed or the end.
    const char* feed = std::strchr(text, '\n');
    if (feed == nullptr) {
      Append(text, std::strlen(text));
      return;
    }
    Append(text, static_cast<size_t>(feed - text));
    AppendLineEnd();
    text = feed + 1;
  }
}

void CaptureFile::AppendLineEnd() {
  // Room for a CR LF pair keeps the pair in one buffer.
  if (file_->buffer == nullptr || file_->used + 2 > kOutputBufferSize) outputs_->MakeRoom(file_);
  file_->buffer[file_->used++] = '\r';
  file_->buffer[file_->used++] = '\n';
}

void CaptureFile::Close() {
  if (file_ == nullptr) return;
  OutputFile* file = file_;
  file_ = nullptr;
  outputs_->EndSection(file);
}

}  // namespace vtrim
