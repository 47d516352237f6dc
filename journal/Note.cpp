// The note's format and the door's own note file (see Note.h).
#include "journal/Note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

namespace journal {

namespace {

constexpr std::string_view kHeader = "minvault-journal 1";
constexpr std::string_view kNotePrefix = "minvault-";
constexpr std::string_view kNoteSuffix = ".jnl";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 0xF];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

template <typename T>
bool ParseInt(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool WriteAllAt(int fd, std::string_view bytes, int64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool LockWhole(int fd) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &region) == 0;
}

std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string FormatNote(const Note& note) {
  std::string text(kHeader);
  text += "\nnode=" + Hex(note.node);
  text += "\nbank=" + Hex(note.bank_host_path);
  text += "\nindex=" + std::to_string(note.record_index);
  text += "\nname=" + Hex(note.name);
  text += "\nbalance=" + std::to_string(note.balance_before) + ":" + std::to_string(note.balance_after);
  text += "\nevent=" + note.event;
  text += "\nnodetime=" + std::to_string(note.node_time_before) + ":" + std::to_string(note.node_time_after);
  for (const NoteFile& file : note.files) {
    if (file.offset >= 0) {
      // A field in place: path, offset, before, after.
      text += "\nfield=" + Hex(file.host_path) + ":" + std::to_string(file.offset) + ":" +
              Hex(file.before.value_or(std::string())) + ":" + Hex(file.after);
      continue;
    }
    text += "\nfile=" + Hex(file.host_path) + ":" + (file.before ? Hex(*file.before) : "-") + ":" + Hex(file.after);
  }
  if (note.log_offset >= 0) text += "\nlogat=" + std::to_string(note.log_offset);
  text += "\nend\n";
  return text;
}

std::string_view MarkText(NoteStage stage) {
  switch (stage) {
    case NoteStage::kBanked: return "banked\n";
    case NoteStage::kCommitted: return "committed\n";
    case NoteStage::kUndoing: return "undoing\n";
    case NoteStage::kPrepared: break;
  }
  return "";
}

std::string RevertingMarkText(int16_t found) { return "reverting " + std::to_string(found) + "\n"; }

std::string_view LoggedMarkText() { return "logged\n"; }

std::optional<Note> ParseNote(std::string_view text) {
  Note note;
  bool header = false;
  bool ended = false;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) break;  // a line cut by a kill counts for nothing
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    if (ended) {
      if (line == "banked" && note.stage == NoteStage::kPrepared) note.stage = NoteStage::kBanked;
      if (line == "committed") note.stage = NoteStage::kCommitted;
      if (line == "undoing") note.stage = NoteStage::kUndoing;
      int16_t found = 0;
      if (!note.reverting_from && line.substr(0, 10) == "reverting " && ParseInt(line.substr(10), found)) {
        note.reverting_from = found;
      }
      if (line == "logged") note.logged = true;
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    const auto colon = value.find(':');
    bool ok = true;
    if (key == "node") {
      const auto node = Unhex(value);
      ok = node.has_value();
      if (ok) note.node = *node;
    } else if (key == "bank") {
      const auto path = Unhex(value);
      ok = path.has_value();
      if (ok) note.bank_host_path = *path;
    } else if (key == "index") {
      ok = ParseInt(value, note.record_index);
    } else if (key == "logat") {
      ok = ParseInt(value, note.log_offset) && note.log_offset >= 0;
    } else if (key == "name") {
      const auto name = Unhex(value);
      ok = name.has_value();
      if (ok) note.name = *name;
    } else if (key == "balance" || key == "nodetime") {
      int16_t& first = key == "balance" ? note.balance_before : note.node_time_before;
      int16_t& second = key == "balance" ? note.balance_after : note.node_time_after;
      ok = colon != std::string_view::npos && ParseInt(value.substr(0, colon), first) &&
           ParseInt(value.substr(colon + 1), second);
    } else if (key == "event") {
      note.event = std::string(value);
    } else if (key == "field") {
      NoteFile file;
      const auto parts = SplitColons(value);
      ok = parts.size() == 4;
      if (ok) {
        const auto path = Unhex(parts[0]);
        const auto before = Unhex(parts[2]);
        const auto after = Unhex(parts[3]);
        ok = path && before && after && ParseInt(parts[1], file.offset) && file.offset >= 0;
        if (ok) {
          file.host_path = *path;
          file.before = *before;
          file.after = *after;
          note.files.push_back(std::move(file));
        }
      }
    } else if (key == "file") {
      const auto second_colon = colon == std::string_view::npos ? colon : value.find(':', colon + 1);
      ok = second_colon != std::string_view::npos;
      if (ok) {
        NoteFile file;
        const auto path = Unhex(value.substr(0, colon));
        const std::string_view before = value.substr(colon + 1, second_colon - colon - 1);
        const auto after = Unhex(value.substr(second_colon + 1));
        if (before != "-") file.before = Unhex(before);
        ok = path && after && (before == "-" || file.before);
        if (ok) {
          file.host_path = *path;
          file.after = *after;
          note.files.push_back(std::move(file));
        }
      }
    }
    if (!ok) return std::nullopt;
  }
  if (!ended) return std::nullopt;
  return note;
}

bool IsNoteFileName(std::string_view name) {
  return name.size() > kNotePrefix.size() + kNoteSuffix.size() && name.substr(0, kNotePrefix.size()) == kNotePrefix &&
         name.substr(name.size() - kNoteSuffix.size()) == kNoteSuffix;
}

OwnNote::~OwnNote() { Remove(); }

bool OwnNote::Create(const std::string& bank_dir, std::string_view node) {
  Remove();
  const std::string base = std::string(kNotePrefix) + std::string(node) + "-" + std::to_string(::getpid());
  const std::string final_path = bank_dir + "/" + base + std::string(kNoteSuffix);
  const std::string temp_path = bank_dir + "/." + base + ".new";
  ::unlink(temp_path.c_str());  // one a killed door of the same process number left
  platform::UniqueFd fd(::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660));
  if (!fd.Valid()) return false;
  if (!LockWhole(fd.Get()) || ::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return false;
  }
  fd_ = std::move(fd);
  path_ = final_path;
  end_ = 0;
  return true;
}

bool OwnNote::Write(const Note& note) {
  if (!fd_.Valid()) return false;
  const std::string text = FormatNote(note);
  if (::ftruncate(fd_.Get(), 0) != 0 || !WriteAllAt(fd_.Get(), text, 0) || ::fdatasync(fd_.Get()) != 0) return false;
  end_ = static_cast<int64_t>(text.size());
  return true;
}

bool OwnNote::Mark(NoteStage stage) {
  if (!fd_.Valid()) return false;
  const std::string_view text = MarkText(stage);
  if (!WriteAllAt(fd_.Get(), text, end_) || ::fdatasync(fd_.Get()) != 0) return false;
  end_ += static_cast<int64_t>(text.size());
  return true;
}

bool OwnNote::Clear() {
  if (!fd_.Valid()) return false;
  end_ = 0;
  return ::ftruncate(fd_.Get(), 0) == 0 && ::fdatasync(fd_.Get()) == 0;
}

void OwnNote::Remove() {
  if (!fd_.Valid()) return;
  ::unlink(path_.c_str());
  fd_.Reset();
  path_.clear();
}

void OwnNote::Release() {
  if (!fd_.Valid()) return;
  // The lock goes with the last descriptor of the open file description.
  fd_.Reset();
  path_.clear();
}

}  // namespace journal
