// Fuzzes the text-mode line reader against the plain reading of its rules.
//
// The input is a file's bytes after two bytes. With the three low bits of
// the first byte set, filler comes before the bytes so that they start
// eight times the other bits' value before the end of the reader's first
// block: lines, carriage returns and Ctrl-Z then fall across a block
// boundary. (Only one input in eight, as the filler is slow to read.) The
// second byte is the number of reads before a rewind. Every read must
// return what the reference returns, with the same end-of-file indicator,
// and a read at the end must leave the buffer untouched; after the rewind
// the whole file must read the same again. Where the data ended must be
// the first Ctrl-Z, and it ended early exactly when a byte other than
// Ctrl-Z follows that one. Last, after another rewind, a scan as the
// passes make it, for the first bytes of every third line, must stop at
// exactly the lines that begin with one of them and pass over the rest.
// Then, once more from the start, reads that take the lines in place
// where they can must give every line as the plain reads do.

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "io/line_reader.h"

namespace {

std::string scratch_file;

constexpr char kUntouched = '\x5A';

// The size of the blocks in which the reader reads the file.
constexpr size_t kReaderBlock = 64 * 1024;

// Reads everything and checks each read against `expected`.
void CheckReads(vtrim::LineReader& reader, const std::vector<vtrim_fuzz::ReferenceRead>& expected,
                size_t stop_after) {
  // A buffer of exactly the line size, so that a write past it is caught.
  std::unique_ptr<char[]> line(new char[vtrim::kLineSize]);
  for (size_t k = 0; k < expected.size() && k < stop_after; ++k) {
    vtrim_fuzz::Check(reader.ReadLine(line.get()), "a read returned nothing too early");
    vtrim_fuzz::Check(expected[k].line == line.get(), "a read returned the wrong line");
    vtrim_fuzz::Check(expected[k].eof == reader.eof(), "wrong end-of-file indicator");
    vtrim_fuzz::Check(!reader.exhausted(), "exhausted after a read that returned a line");
  }
  if (stop_after < expected.size()) return;
  for (int again = 0; again < 2; ++again) {
    std::memset(line.get(), kUntouched, vtrim::kLineSize);
    vtrim_fuzz::Check(!reader.ReadLine(line.get()), "a read past the end returned a line");
    for (int i = 0; i < vtrim::kLineSize; ++i) {
      vtrim_fuzz::Check(line[i] == kUntouched, "a read past the end changed the buffer");
    }
    vtrim_fuzz::Check(reader.eof() && reader.exhausted(), "end of the data not flagged");
  }
}

// Scans everything for lines that begin with a byte of `wanted` and checks
// each line found against the reads in `expected` that begin with one.
void CheckScan(vtrim::LineReader& reader, const std::vector<vtrim_fuzz::ReferenceRead>& expected,
               const vtrim::FirstByteSet& wanted) {
  std::unique_ptr<char[]> line(new char[vtrim::kLineSize]);
  for (const vtrim_fuzz::ReferenceRead& read : expected) {
    if (!wanted[static_cast<unsigned char>(read.line[0])]) continue;
    vtrim_fuzz::Check(reader.ReadLineBeginningWith(wanted, line.get()),
                      "a scan returned nothing too early");
    vtrim_fuzz::Check(read.line == line.get(), "a scan returned the wrong line");
    vtrim_fuzz::Check(read.eof == reader.eof(), "wrong end-of-file indicator after a scan");
  }
  vtrim_fuzz::Check(!reader.ReadLineBeginningWith(wanted, line.get()),
                    "a scan returned a line past the last one wanted");
  vtrim_fuzz::Check(reader.eof() && reader.exhausted(), "end of the data not flagged by a scan");
}

// Reads everything, runs of lines in place where the reader takes them so
// (each run ended by a line that begins with a byte of `last`) and single
// reads elsewhere, and checks each line against `expected`.
void CheckReadsInPlace(vtrim::LineReader& reader,
                       const std::vector<vtrim_fuzz::ReferenceRead>& expected,
                       const vtrim::FirstByteSet& last) {
  std::unique_ptr<char[]> line(new char[vtrim::kLineSize]);
  std::string_view texts[4];
  size_t k = 0;
  while (k < expected.size()) {
    const size_t taken = reader.ReadWholeLinesInPlace(last, texts, 1 + k % 4);
    for (size_t i = 0; i < taken; ++i, ++k) {
      vtrim_fuzz::Check(k < expected.size(), "a run in place read past the last line");
      const std::string stored = std::string(texts[i]) + "\n";
      vtrim_fuzz::Check(expected[k].line == stored, "a run in place returned the wrong line");
      vtrim_fuzz::Check(!expected[k].eof, "a run in place read a line that ends the data");
      vtrim_fuzz::Check(i + 1 == taken || !last[static_cast<unsigned char>(stored[0])],
                        "a run in place went on past a line that ends it");
    }
    if (taken > 0) {
      vtrim_fuzz::Check(reader.size() == expected[k - 1].line.size(), "wrong size after a run");
      vtrim_fuzz::Check(!reader.eof(), "end-of-file indicator set by a run in place");
      continue;
    }
    vtrim_fuzz::Check(reader.ReadLine(line.get()), "a read returned nothing too early");
    vtrim_fuzz::Check(expected[k].line == line.get(), "a read returned the wrong line");
    vtrim_fuzz::Check(expected[k].eof == reader.eof(), "wrong end-of-file indicator");
    ++k;
  }
  vtrim_fuzz::Check(reader.ReadWholeLinesInPlace(last, texts, 4) == 0,
                    "a run in place read past the last line");
  vtrim_fuzz::Check(!reader.ReadLine(line.get()), "a read past the end returned a line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vtrim_fuzz::SilenceStdout();
  scratch_file = vtrim_fuzz::MakeScratchDirectory() + "/log";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t first_reads = data[1];
  std::string bytes;
  if ((mode & 7) == 7) bytes.assign(kReaderBlock - (mode >> 3) * 8, 'x');
  bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
  vtrim_fuzz::WriteWholeFile(scratch_file, bytes);
  const std::vector<vtrim_fuzz::ReferenceRead> expected = vtrim_fuzz::ReferenceReads(bytes);

  vtrim::LineReader reader;
  vtrim_fuzz::Check(reader.Open(scratch_file), "cannot open the file");
  // Part of the file, a rewind, then the whole file.
  CheckReads(reader, expected, first_reads);
  reader.Rewind();
  vtrim_fuzz::Check(!reader.eof() && !reader.exhausted(), "a rewind left an indicator set");
  CheckReads(reader, expected, expected.size());
  const vtrim::DataEnd& end = reader.data_end();
  const size_t ctrl_z = bytes.find('\x1a');
  vtrim_fuzz::Check(ctrl_z == std::string::npos ? !end.ctrl_z : end.ctrl_z == ctrl_z,
                    "the data ended elsewhere than at the first Ctrl-Z");
  vtrim_fuzz::Check(end.ended_early == vtrim_fuzz::ReferenceEndsEarly(bytes),
                    "wrongly told whether the data ended early");
  // Lines both wanted and not, whatever bytes they begin with.
  vtrim::FirstByteSet wanted{};
  for (size_t k = 0; k < expected.size(); k += 3) {
    wanted[static_cast<unsigned char>(expected[k].line[0])] = true;
  }
  reader.Rewind();
  CheckScan(reader, expected, wanted);
  reader.Rewind();
  CheckReadsInPlace(reader, expected, wanted);
  reader.Close();
  return 0;
}
