// Reading an output file's encoding, and keeping what was decided.

#include "io/output_encoding.h"

#include <algorithm>
#include <string_view>

namespace vtrim {

// Decisions are keyed by device and inode, so two paths to one file share an entry. A length that
// differs counts as a miss, and the stale entry stays until Keep replaces it.
std::optional<TextEncoding> KnownFileEncodings::Find(const platform::FileIdentity& file,
                                                     uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = files_.find({file.device, file.inode});
  if (known == files_.end() || known->second.length != length) return std::nullopt;
  return known->second.encoding;
}

void KnownFileEncodings::Keep(const platform::FileIdentity& file, uint64_t length,
                              TextEncoding encoding) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Overwrites an earlier entry, so only the latest length can match.
  files_[{file.device, file.inode}] = Known{length, encoding};
}

TextEncoding ReadFileEncoding(const std::string& path, uint64_t length, TextEncoding log_encoding) {
  platform::FileHandle file;
  if (platform::OpenForReading(path, &file).failed()) return log_encoding;
  // Where the file holds no more than twice the sample, one read takes
  // both ends.
  const bool whole = length <= 2 * kFileSampleSize;
  const size_t wanted = static_cast<size_t>(whole ? length : kFileSampleSize);
  // The subtraction cannot wrap: here the length exceeds two samples.
  const uint64_t from = whole ? 0 : length - kFileSampleSize;
  std::string bytes(wanted, '\0');
  int64_t got = 0;
  TextEncoding encoding = log_encoding;
  if (platform::ReadAt(file, from, bytes.data(), wanted, &got).ok()) {
    // A short read leaves zero padding that must not be judged as text; the size below follows
    // what was really read.
    bytes.resize(static_cast<size_t>(got));
    const uint64_t size = from + bytes.size();
    const std::string_view all = bytes;
    // The min keeps the start from wrapping when fewer bytes than a sample came.
    const std::string_view last = all.substr(all.size() - std::min(all.size(), kFileSampleSize));
    if (!NeedsFirstBytes(size, last)) {
      encoding = FileEncoding(size, last, {}, log_encoding);
    } else if (whole) {
      // At one and a half samples, the two views overlap by half a sample.
      encoding = FileEncoding(size, last, all.substr(0, std::min(all.size(), kFileSampleSize)),
                              log_encoding);
    } else {
      // A separate string, since `last` still points into `bytes`.
      std::string first(kFileSampleSize, '\0');
      if (platform::ReadAt(file, 0, first.data(), first.size(), &got).ok()) {
        first.resize(static_cast<size_t>(got));
        encoding = FileEncoding(size, last, first, log_encoding);
      }
    }
  }
  platform::CloseFile(&file);
  return encoding;
}

}  // namespace vtrim
