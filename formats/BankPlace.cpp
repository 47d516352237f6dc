// Where the bank is (see BankPlace.h).
#include "formats/BankPlace.h"

#include <filesystem>
#include <optional>

#include "platform/dos/DosPath.h"
#include "platform/dos/Setting.h"

namespace formats {

// Turns the MINVAULT_BANK setting into a directory without trailing slashes, which the other two
// functions build on to give a file name or an absolute path. The setting is asked for again on
// each call, as nothing is kept here.
std::string BankDirectory() {
  const std::optional<std::string> named = platform::dos::Setting("MINVAULT_BANK");
  if (!named || named->empty()) return ".";
  std::string directory = platform::dos::HostPath(*named);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

std::string BankFileIn(std::string_view file_name) {
  const std::string directory = BankDirectory();
  if (directory == ".") return std::string(file_name);
  // The root already ends in its slash: "/" gives "/minvault.dat", while "/srv/bank" gives
  // "/srv/bank/minvault.dat".
  return directory == "/" ? "/" + std::string(file_name) : directory + "/" + std::string(file_name);
}

std::string AbsoluteBankDirectory() {
  const std::string directory = BankDirectory();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(directory, error);
  if (error) return directory;
  std::string normal = absolute.lexically_normal().string();  // "/srv/bank/." gives "/srv/bank/"
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace formats
