// The list of output files of one cut, and their syncing.

#include "io/output_notes.h"

#include <vector>

namespace vtrim {

namespace {

// False, with the system's error when it gave one, when the file is not
// stored.
bool StoreFile(const std::string& path, const platform::FileIdentity& identity,
               platform::Error* why) {
  platform::FileHandle file;
  *why = platform::OpenForReading(path, &file);
  if (why->failed()) return false;
  const bool same = platform::IdentityOf(file) == identity;
  if (same) *why = platform::SyncFile(file);
  const platform::Error closed = platform::CloseFile(&file);
  if (why->ok()) *why = closed;
  return same && why->ok();
}

}  // namespace

void OutputNotes::Start(bool noting) {
  noted_.clear();
  noting_ = noting;
}

void OutputNotes::Note(const std::string& path, const platform::FileIdentity& identity,
                       bool created) {
  if (!noting_) return;
  for (Noted& output : noted_) {
    if (output.identity == identity) {
      output.created = output.created || created;
      return;
    }
  }
  noted_.push_back(Noted{path, identity, created});
}

bool OutputNotes::Store(const std::vector<const OutputNotes*>& notes, std::string* failed,
                        platform::Error* why) {
  // A file that several passes wrote is one file to store.
  OutputNotes all;
  all.noting_ = true;
  for (const OutputNotes* some : notes) {
    for (const Noted& output : some->noted_) all.Note(output.path, output.identity, output.created);
  }
  for (const Noted& output : all.noted_) {
    if (!StoreFile(output.path, output.identity, why)) {
      *failed = output.path;
      return false;
    }
  }
  std::vector<std::string> directories;
  for (const Noted& output : all.noted_) {
    if (!output.created) continue;
    std::string directory = platform::DirectoryPart(output.path);
    bool seen = false;
    for (const std::string& done : directories) seen = seen || done == directory;
    if (seen) continue;
    *why = platform::SyncDirectory(directory);
    if (why->failed()) {
      *failed = directory.empty() ? "." : directory;
      return false;
    }
    directories.push_back(directory);
  }
  return true;
}

}  // namespace vtrim
