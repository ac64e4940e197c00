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

// One folder and the names under it to look at ("\0"-separated; none when empty). The names
// after the first `told` are files to be compared with what is expected of them: for each,
// its size and modification time in nanoseconds as two native 64-bit integers in `expected`
// (none expected when `expected` is empty).
struct FolderNames {
  std::string folder;
  std::string names;
  std::size_t told = 0;
  std::string expected;
};

// How a compared file stands (see Stats::files).
enum Verdict : char {
  kSame = 0,     // a regular file of one link whose size and time are those expected
  kDiffers = 1,  // a regular file that is not that
  kNotFile = 2,  // not a regular file, or lstat failed
};

// What a batch tells.
struct Stats {
  // For each folder in turn, the kStatFields of the folder itself and then of each of its
  // names (folder + "/" + name), in order.
  std::vector<std::int64_t> fields;
  // For each folder, the largest Verdict of its compared files (kSame when it has none,
  // kNotFile when the folder itself cannot be looked at).
  std::string folders;
  // For each compared file of each folder in turn, its Verdict.
  std::string files;
};

// lstat of each folder and of its names, `threads` at most (at least one), each taking
// whole folders. Touches no interpreter state: callable without the GIL.
Stats stat_folders(const std::vector<FolderNames>& folders, std::size_t threads);

}  // namespace marlet

#endif  // MARLET_BINDING_STATS_H_
