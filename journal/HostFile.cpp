// Whole-file reads and atomic replacements (see HostFile.h).
#include "journal/HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace journal {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& host_path) {
  const std::string::size_type slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

std::string BaseOf(const std::string& host_path) {
  const std::string::size_type slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// The host must still be able to read the file the door replaced.
mode_t ModeFor(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0644;
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // some file systems refuse; the data is flushed already
  static_cast<void>(::fsync(fd));
  ::close(fd);
}

}  // namespace

std::optional<std::string> ReadHostFile(const std::string& host_path) {
  Fd file(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool HostFileMissing(const std::string& host_path) {
  struct stat info {};
  return ::lstat(host_path.c_str(), &info) != 0 && errno == ENOENT;
}

bool ReplaceHostFile(const std::string& host_path, std::string_view bytes) {
  const std::string directory = DirectoryOf(host_path);
  std::string temp_name = directory + "/." + BaseOf(host_path) + ".XXXXXX";
  std::vector<char> temp_template(temp_name.begin(), temp_name.end());
  temp_template.push_back('\0');
  Fd temp(::mkostemp(temp_template.data(), O_CLOEXEC));
  if (temp.get() < 0) return false;
  temp_name = temp_template.data();
  bool written = ::fchmod(temp.get(), ModeFor(host_path)) == 0 && WriteAll(temp.get(), bytes) &&
                 ::fsync(temp.get()) == 0;
  if (!temp.Close()) written = false;
  if (written && ::rename(temp_name.c_str(), host_path.c_str()) != 0) written = false;
  if (!written) {
    ::unlink(temp_name.c_str());
    return false;
  }
  SyncDirectory(directory);
  return true;
}

bool RemoveHostFile(const std::string& host_path) {
  if (::unlink(host_path.c_str()) == 0 || errno == ENOENT) {
    SyncDirectory(DirectoryOf(host_path));
    return true;
  }
  return false;
}

}  // namespace journal
