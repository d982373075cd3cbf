// Writes the numbers of the descriptors open at start, one per line, in ascending order: to the
// file named by the one argument when given (for a start whose output goes nowhere), else to
// standard output.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main(int argc, char** argv) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 2;
  const int own = dirfd(folder);
  std::set<int> open;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = std::atoi(name.c_str());
    if (fd != own) open.insert(fd);
  }
  closedir(folder);

  std::string listing;
  for (int fd : open) listing += std::to_string(fd) + "\n";
  if (argc < 2) return std::fputs(listing.c_str(), stdout) < 0 ? 3 : 0;
  // Written under another name and renamed, so a reader never sees half a listing.
  const std::string partial = std::string(argv[1]) + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return 4;
  const bool written = std::fputs(listing.c_str(), out) >= 0;
  if (std::fclose(out) != 0 || !written) return 5;
  return std::rename(partial.c_str(), argv[1]) == 0 ? 0 : 6;
}
