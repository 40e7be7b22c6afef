// The list of output files of one cut, and their syncing.

#include "io/output_notes.h"

#include <vector>

namespace vtrim {

namespace {

struct NotedOutput {
  std::string path;
  platform::FileIdentity identity;
  bool created;
};

// A cut writes to a handful of capture files and the boards it meets, each
// noted when the cut first opens it: a list searched from the start stays
// short.
std::vector<NotedOutput> noted;
bool noting_on = false;

// False, with the system's error when it gave one, when the file is not
// stored.
bool StoreFile(const NotedOutput& output, platform::Error* why) {
  platform::FileHandle file;
  *why = platform::OpenForReading(output.path, &file);
  if (why->failed()) return false;
  const bool same = platform::IdentityOf(file) == output.identity;
  if (same) *why = platform::SyncFile(file);
  const platform::Error closed = platform::CloseFile(&file);
  if (why->ok()) *why = closed;
  return same && why->ok();
}

}  // namespace

void StartOutputNotes(bool noting) {
  noted.clear();
  noting_on = noting;
}

void NoteOutput(const std::string& path, const platform::FileIdentity& identity, bool created) {
  if (!noting_on) return;
  for (NotedOutput& output : noted) {
    if (output.identity == identity) {
      output.created = output.created || created;
      return;
    }
  }
  noted.push_back(NotedOutput{path, identity, created});
}

bool StoreNotedOutputs(std::string* failed, platform::Error* why) {
  for (const NotedOutput& output : noted) {
    if (!StoreFile(output, why)) {
      *failed = output.path;
      return false;
    }
  }
  std::vector<std::string> directories;
  for (const NotedOutput& output : noted) {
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
