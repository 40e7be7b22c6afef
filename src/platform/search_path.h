// What each system gives the command search of FindOnSearchPath, which is
// otherwise the same everywhere (search_path.cc).

#ifndef VTRIM_PLATFORM_SEARCH_PATH_H_
#define VTRIM_PLATFORM_SEARCH_PATH_H_

#include <string>

namespace vtrim::platform {

// The byte that separates the directories of PATH.
char SearchPathListSeparator();

// True when `path` names an existing regular file (links followed).
bool IsRegularFileAt(const std::string& path);

// The name under which a file found by the search is reported.
std::string SearchHitName(const std::string& path);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_SEARCH_PATH_H_
