// What the fuzz targets share: a quiet standard output, a scratch
// directory of their own, and plain reference readings of the rules that
// the tool's routines are checked against.
//
// The references are written for clarity, byte by byte from the rules,
// and share no code with the tool: a routine and its reference agreeing
// on every input the fuzzer finds is the point of the check.

#ifndef VTRIM_FUZZ_FUZZ_SUPPORT_H_
#define VTRIM_FUZZ_FUZZ_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vtrim_fuzz {

// Stops the program at once so that libFuzzer reports the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "CHECK FAILED: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The tool talks on standard output; the fuzzer reports on standard error.
inline void SilenceStdout() {
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// A fresh directory under the system's temp directory, for this process.
inline std::string MakeScratchDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vtrim-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
  return pattern;
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write a fixture");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) Fail("cannot write a fixture");
    done += static_cast<size_t>(got);
  }
  close(fd);
}

// The whole content of `path`; false when it cannot be read.
inline bool ReadWholeFile(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char block[65536];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) bytes->append(block, static_cast<size_t>(got));
  close(fd);
  return got == 0;
}

// The names of the entries of `directory`, "." and ".." left out.
inline std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

// ---- Reference readings ---------------------------------------------------

// One text-mode read of a log or format file, as the rules give it.
struct ReferenceRead {
  std::string line;  // without the terminating NUL
  bool eof;          // the end-of-file indicator after the read
};

// Every read that returns a line, in order: carriage returns and NUL bytes
// are dropped, a Ctrl-Z ends the data, a line keeps its line feed, and a
// read stops after 255 stored bytes. The read after the last one returns
// nothing and sets the indicator. (Left out of the coverage feedback: it
// reads every byte of the file, which the fuzzer need not learn about.)
__attribute__((no_sanitize("coverage"))) inline std::vector<ReferenceRead> ReferenceReads(
    std::string_view data) {
  std::vector<ReferenceRead> reads;
  size_t position = 0;
  bool data_ended = false;
  for (;;) {
    char line[256];
    size_t stored = 0;
    bool at_end = false;
    while (stored < 255) {
      if (data_ended || position == data.size()) {
        at_end = true;
        break;
      }
      const char byte = data[position++];
      if (byte == '\r' || byte == '\0') continue;
      if (byte == 26) {
        data_ended = true;
        at_end = true;
        break;
      }
      line[stored++] = byte;
      if (byte == '\n') break;
    }
    if (at_end && stored == 0) return reads;
    reads.push_back({std::string(line, stored), at_end});
  }
}

// True when the reads of `data` end early: its first Ctrl-Z has a byte
// after it, anywhere, that is not a Ctrl-Z.
__attribute__((no_sanitize("coverage"))) inline bool ReferenceEndsEarly(std::string_view data) {
  bool ctrl_z_seen = false;
  for (char byte : data) {
    if (byte == 26) {
      ctrl_z_seen = true;
    } else if (ctrl_z_seen) {
      return true;
    }
  }
  return false;
}

// The lead bytes of double-byte Shift_JIS characters.
inline bool ReferenceIsLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The characters of a NUL-terminated string, read one at a time: a lead
// byte and the byte after it form one character; a lead byte right before
// the end reads as the end.
inline std::vector<uint16_t> ReferenceCharacters(const char* text) {
  std::vector<uint16_t> characters;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const unsigned char byte = *p;
    if (byte == 0) return characters;
    ++p;
    if (!ReferenceIsLead(byte)) {
      characters.push_back(byte);
      continue;
    }
    if (*p == 0) return characters;
    characters.push_back(static_cast<uint16_t>(byte * 256 + *p));
    ++p;
  }
}

// The comparison over at most `bound` characters (-1 for no bound), the
// end of a string counting as the character 0.
inline int ReferenceCompare(const char* first, const char* second, long bound) {
  const std::vector<uint16_t> a = ReferenceCharacters(first);
  const std::vector<uint16_t> b = ReferenceCharacters(second);
  for (size_t k = 0; bound < 0 || static_cast<long>(k) < bound; ++k) {
    const uint16_t x = k < a.size() ? a[k] : 0;
    const uint16_t y = k < b.size() ? b[k] : 0;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace vtrim_fuzz

#endif  // VTRIM_FUZZ_FUZZ_SUPPORT_H_
