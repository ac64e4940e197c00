// lstat of many paths over a few threads (see stats.h).

#include "stats.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace marlet {

namespace {

#ifndef _WIN32
// Fills the seven fields in the order kStatFields gives. Each time is seconds times 10^9 plus
// nanoseconds, so 2 s and 5 ns give 2000000005. macOS names these members st_mtimespec and
// st_ctimespec.
void put(const struct stat& info, std::int64_t* out) {
  out[0] = static_cast<std::int64_t>(info.st_mode);
  out[1] = static_cast<std::int64_t>(info.st_ino);
  out[2] = static_cast<std::int64_t>(info.st_dev);
  out[3] = static_cast<std::int64_t>(info.st_nlink);
  out[4] = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
  out[5] =
      static_cast<std::int64_t>(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
  out[6] =
      static_cast<std::int64_t>(info.st_ctimespec.tv_sec) * 1000000000 + info.st_ctimespec.tv_nsec;
#else
  out[5] = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  out[6] = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
}

// Must run right after the failing call, before errno changes. It falls back to EIO when errno is
// 0, so a failed lookup always gives a negative mode.
std::int64_t failure() {
  return -static_cast<std::int64_t>(errno ? errno : EIO);
}
#endif

// Separators plus one, or zero for an empty string. "a\0" counts 2, with an empty second name,
// which matches stat_folder's loop, since it also looks that name up.
std::size_t name_count(const std::string& names) {
  if (names.empty()) return 0;
  std::size_t count = 1;
  for (char c : names) count += c == '\0';
  return count;
}

// The kStatFields of `folder` and of each of its `names`, from `out` on, and the verdicts of
// its compared files from `verdicts` on (each kNotFile until told otherwise); the folder's
// own verdict. The names are looked up from the folder that was looked at (one open of it,
// no path walk each); a folder replaced in between is told as a failure.
char stat_folder(const FolderNames& folder, std::int64_t* out, char* verdicts) {
#ifndef _WIN32
  struct stat info;
  if (::lstat(folder.folder.c_str(), &info) != 0) {
    out[0] = failure();
    return kNotFile;
  }
  put(info, out);
  const std::string& names = folder.names;
  // A folder with no names has only its own fields and no compared files, so nothing can be worse
  // than kSame.
  if (names.empty()) return kSame;
  if (!S_ISDIR(info.st_mode)) return kNotFile;
  // O_NOFOLLOW, plus the inode and device check below, makes sure the names are looked up in the
  // very folder lstat measured. On a mismatch the folder's mode becomes -ESTALE, and its names
  // keep the zero fields and kNotFile verdicts that stat_folders preset.
  const int fd = ::open(folder.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != info.st_ino ||
      opened.st_dev != info.st_dev) {
    out[0] = fd < 0 ? failure() : -static_cast<std::int64_t>(ESTALE);
    if (fd >= 0) ::close(fd);
    return kNotFile;
  }
  out += kStatFields;
  const std::size_t count = name_count(names);
  // Only names after the first `told` are compared; a `told` larger than the count leaves none.
  const std::size_t compared = count - std::min(folder.told, count);
  // Expected records are read only when there are exactly 16 bytes per compared file, for example
  // 48 for three files. Otherwise no file can reach kSame.
  const bool expecting = folder.expected.size() == 2 * sizeof(std::int64_t) * compared;
  char worst = kSame;
  std::string name;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    name.assign(names, start, end - start);
    const bool ok = ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) {
      put(info, out);
    } else {
      out[0] = failure();
    }
    if (i >= folder.told) {
      const std::size_t k = i - folder.told;
      char verdict = kNotFile;
      if (ok && S_ISREG(info.st_mode)) {
        verdict = kDiffers;
        // Only a regular file with one link can be kSame. Record k holds its size at byte 16k and
        // its modification time at 16k+8. memcpy reads these without assuming alignment, and they
        // are matched against out[4] and out[5].
        if (expecting && info.st_nlink == 1) {
          std::int64_t size, mtime;
          std::memcpy(&size, folder.expected.data() + 16 * k, sizeof size);
          std::memcpy(&mtime, folder.expected.data() + 16 * k + 8, sizeof mtime);
          if (size == out[4] && mtime == out[5]) verdict = kSame;
        }
      }
      verdicts[k] = verdict;
      // The Verdict values rise with badness, so the largest is the folder's worst.
      worst = std::max(worst, verdict);
    }
    out += kStatFields;
    // Stops after the name that ends at the string's end; an empty name between two separators is
    // still looked up.
    if (end == names.size()) break;
    start = end + 1;
  }
  ::close(fd);
  return worst;
#else
  (void)folder;
  (void)verdicts;
  // On Windows nothing is looked up: the folder's mode is -ENOSYS and its verdict kNotFile.
  out[0] = -static_cast<std::int64_t>(ENOSYS);
  return kNotFile;
#endif
}

}  // namespace

// A first pass computes each folder's slice as prefix sums: (1 + count) * 7 fields and its
// compared-file count. Folders with 2 names and 0 names get field offsets 0, 21 and 28. Each
// folder is written only by the thread that takes it, so the atomic counter is the only shared
// state.
Stats stat_folders(const std::vector<FolderNames>& folders, std::size_t threads) {
  std::vector<std::size_t> offsets(folders.size() + 1, 0);
  std::vector<std::size_t> compared(folders.size() + 1, 0);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::size_t count = name_count(folders[i].names);
    offsets[i + 1] = offsets[i] + (1 + count) * kStatFields;
    compared[i + 1] = compared[i] + count - std::min(folders[i].told, count);
  }
  Stats out;
  out.fields.assign(offsets.back(), 0);
  out.folders.assign(folders.size(), kNotFile);
  out.files.assign(compared.back(), kNotFile);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // A relaxed fetch_add is enough to hand out each index once; the joins below make all writes
    // visible.
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < folders.size();) {
      out.folders[i] =
          stat_folder(folders[i], out.fields.data() + offsets[i], &out.files[compared[i]]);
    }
  };
  // Never more threads than folders. With zero folders or zero threads no helper starts, and the
  // call below still does all the work.
  if (threads > folders.size()) threads = folders.size();
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  // The calling thread works too, so at most threads - 1 helpers are started.
  work();
  for (std::thread& helper : helpers) helper.join();
  return out;
}

}  // namespace marlet
