// lstat of many paths over a few threads (see stats.h).

#include "stats.h"

#include <atomic>
#include <cerrno>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace marlet {

namespace {

void stat_one(const std::string& path, std::int64_t* out) {
#ifndef _WIN32
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    out[0] = -static_cast<std::int64_t>(errno ? errno : EIO);
    return;
  }
  out[0] = static_cast<std::int64_t>(info.st_mode);
  out[1] = static_cast<std::int64_t>(info.st_ino);
  out[2] = static_cast<std::int64_t>(info.st_dev);
  out[3] = static_cast<std::int64_t>(info.st_nlink);
  out[4] = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
  out[5] = static_cast<std::int64_t>(info.st_mtimespec.tv_sec) * 1000000000 +
           info.st_mtimespec.tv_nsec;
  out[6] = static_cast<std::int64_t>(info.st_ctimespec.tv_sec) * 1000000000 +
           info.st_ctimespec.tv_nsec;
#else
  out[5] = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  out[6] = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
#else
  (void)path;
  out[0] = -static_cast<std::int64_t>(ENOSYS);
#endif
}

// The kStatFields of `folder` and of each of its `names`, from `out` on.
void stat_folder(const FolderNames& folder, std::int64_t* out) {
  stat_one(folder.folder, out);
  out += kStatFields;
  std::string path = folder.folder;
  if (path.empty() || path.back() != '/') path += '/';
  const std::size_t base = path.size();
  const std::string& names = folder.names;
  if (names.empty()) return;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    path.resize(base);
    path.append(names, start, end - start);
    stat_one(path, out);
    out += kStatFields;
    if (end == names.size()) break;
    start = end + 1;
  }
}

std::size_t name_count(const std::string& names) {
  if (names.empty()) return 0;
  std::size_t count = 1;
  for (char c : names) count += c == '\0';
  return count;
}

}  // namespace

std::vector<std::int64_t> stat_folders(const std::vector<FolderNames>& folders,
                                       std::size_t threads) {
  std::vector<std::size_t> offsets(folders.size() + 1, 0);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    offsets[i + 1] = offsets[i] + (1 + name_count(folders[i].names)) * kStatFields;
  }
  std::vector<std::int64_t> out(offsets.back(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < folders.size();) {
      stat_folder(folders[i], out.data() + offsets[i]);
    }
  };
  if (threads > folders.size()) threads = folders.size();
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return out;
}

}  // namespace marlet
