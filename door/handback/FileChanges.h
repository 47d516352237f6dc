// The pieces the forms share to plan a whole file: where a drop file is on the host,
// the path a replace writes, and a planned change with the file's bytes now.
#pragma once

#include <string>
#include <string_view>

#include "door/handback/HandbackForm.h"
#include "door/handback/BbsFileChange.h"

namespace door::handback {

// The host path of a file in the drop directory (drop_path in DOS form).
std::string DropFile(const std::string& drop_path, std::string_view name);

// The path a replace writes, trusted links followed; the path itself when it cannot
// be resolved (the write then fails and says so).
std::string WrittenPath(const std::string& host_path);

// The whole file replaced by after; its bytes now are the change's "before".
BbsFileChange WholeFileChange(const std::string& host_path, std::string after);

// A form whose one file stands whole in the drop directory: at start-up it learns
// where, and removes what a killed door's rewrite of it left.
class DropFileForm : public Form {
 public:
  explicit DropFileForm(std::string_view file_name) : file_name_(file_name) {}
  bool WritesInDropDirectory() const override { return true; }
  std::optional<std::string> Start(const StartInput& input) override;

 protected:
  // The file replaced by after.
  BbsFileChange ChangeTo(std::string after) const { return WholeFileChange(path_, std::move(after)); }
  const std::string& Path() const { return path_; }

 private:
  std::string_view file_name_;
  std::string path_;
};

}  // namespace door::handback
