// The status of many files at once, for a folder walk that a cache answers: lstat of each
// folder and of the names under it, spread over a few threads.

#ifndef MARLET_BINDING_STATS_H_
#define MARLET_BINDING_STATS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace marlet {

// What lstat tells of one path, as 64-bit integers: the mode (minus the errno when lstat
// fails, the other fields then zero), inode, device, link count, size, and the modification
// and status change times in nanoseconds.
inline constexpr std::size_t kStatFields = 7;

// One folder and the names under it to look at ("\0"-separated; none when empty).
struct FolderNames {
  std::string folder;
  std::string names;
};

// For each folder in turn, the kStatFields of the folder itself and then of each of its
// names (folder + "/" + name), in order; `threads` at most (at least one), each taking whole
// folders. Touches no interpreter state: callable without the GIL.
std::vector<std::int64_t> stat_folders(const std::vector<FolderNames>& folders,
                                       std::size_t threads);

}  // namespace marlet

#endif  // MARLET_BINDING_STATS_H_
