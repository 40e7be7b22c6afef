// The output files that one log's cut has appended to, noted so that the
// log can be deleted only once they are on stable storage.
//
// Appending leaves the sections in the system's cache, which a power loss
// or a crash of the system can still take away; while the log is there
// nothing is lost by that, but -D removes the only other copy. So while a
// cut with -D runs, every capture and board file opened for appending that
// is a regular file is noted here, and before the log goes each is pushed
// to stable storage, together with the directory of every file that the
// cut created. A cut without -D notes nothing and syncs nothing.

#ifndef VTRIM_IO_OUTPUT_NOTES_H_
#define VTRIM_IO_OUTPUT_NOTES_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace vtrim {

class OutputNotes {
 public:
  // Forgets the files of any earlier cut and, when `noting` is true, notes
  // every output file opened from now on.
  void Start(bool noting);

  // Notes that `path`, the file `identity` names, was opened for
  // appending; `created` tells whether that open made it. Nothing happens
  // while noting is off. A file opened many times is noted once, created if
  // any of its opens made it.
  void Note(const std::string& path, const platform::FileIdentity& identity, bool created);

  // Pushes every file that any of `notes` noted, then the directory of
  // every such file that was created, to stable storage, each once. Each
  // file is opened afresh by the path it was noted under; a file that
  // cannot be opened, or that is no longer the file that was written,
  // counts as not stored. True when everything is stored; otherwise
  // `failed` is set to the file or directory that was not, and `why` to
  // the system's error (none for a file that was replaced).
  static bool Store(const std::vector<const OutputNotes*>& notes, std::string* failed,
                    platform::Error* why);

 private:
  struct Noted {
    std::string path;
    platform::FileIdentity identity;
    bool created;
  };
  // A cut writes to a handful of capture files and the boards it meets,
  // each noted when the cut first opens it: a list searched from the start
  // stays short.
  std::vector<Noted> noted_;
  bool noting_ = false;
};

}  // namespace vtrim

#endif  // VTRIM_IO_OUTPUT_NOTES_H_
