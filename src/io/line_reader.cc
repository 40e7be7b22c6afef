// Text-mode line reads over block reads of the file.

#include "io/line_reader.h"

#include <cstring>

namespace vtrim {

namespace {

constexpr char kCtrlZ = 26;
constexpr int kMaxLineBytes = kLineSize - 1;

// The bytes that end a run of plain bytes: the line feed, the two bytes
// that are dropped, and the end-of-data mark.
struct SpecialBytes {
  bool is[256] = {};
  constexpr SpecialBytes() {
    is[static_cast<unsigned char>('\n')] = true;
    is[static_cast<unsigned char>('\r')] = true;
    is[0] = true;
    is[static_cast<unsigned char>(kCtrlZ)] = true;
  }
};
constexpr SpecialBytes kSpecial;

}  // namespace

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path) {
  Close();
  if (!platform::OpenForReading(path, &file_)) return false;
  path_ = path;
  pos_ = end_ = 0;
  data_ended_ = eof_ = exhausted_ = false;
  return true;
}

void LineReader::Close() {
  if (file_.is_open()) platform::CloseFile(&file_);
}

void LineReader::Rewind() {
  if (!platform::SeekToStart(file_)) FatalExit(2);
  pos_ = end_ = 0;
  data_ended_ = eof_ = exhausted_ = false;
}

bool LineReader::Fill() {
  if (data_ended_) return false;
  long got = platform::ReadSome(file_, block_, sizeof block_);
  if (got < 0) FatalExit(2);
  if (got == 0) {
    data_ended_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

bool LineReader::ReadLine(char* line) {
  int stored = 0;
  bool at_end = false;
  while (stored < kMaxLineBytes) {
    if (pos_ == end_ && !Fill()) {
      at_end = true;
      break;
    }
    // Copy up to the next byte that needs a decision of its own.
    const char* start = block_ + pos_;
    size_t room = static_cast<size_t>(kMaxLineBytes - stored);
    size_t span = end_ - pos_ < room ? end_ - pos_ : room;
    size_t plain = 0;
    while (plain < span && !kSpecial.is[static_cast<unsigned char>(start[plain])]) ++plain;
    std::memcpy(line + stored, start, plain);
    stored += static_cast<int>(plain);
    pos_ += plain;
    if (plain == span) continue;
    char c = block_[pos_++];
    if (c == '\n') {
      line[stored++] = '\n';
      break;
    }
    if (c == kCtrlZ) {
      data_ended_ = true;
      pos_ = end_;
      at_end = true;
      break;
    }
    // Carriage returns and NUL bytes are dropped wherever they stand.
  }
  if (at_end) {
    eof_ = true;
    if (stored == 0) {
      exhausted_ = true;
      return false;
    }
  }
  line[stored] = '\0';
  return true;
}

}  // namespace vtrim
