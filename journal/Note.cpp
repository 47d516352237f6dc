// The note's format and the door's own note file (see Note.h).
#include "journal/Note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "formats/BankLayout.h"
#include "platform/file/WriteAll.h"
#include "platform/file/FileCalls.h"
#include "platform/lock/FileLock.h"
#include "platform/text/UpperCase.h"

namespace journal {

namespace {

// Version 3 notes are written in place and checked; version 2 notes (a truncated file
// rewritten for each note, no check), as a door of the previous version left them, are
// read as they always were.
constexpr std::string_view kHeader = "minvault-journal 3";
constexpr std::string_view kHeaderVersion2 = "minvault-journal 2";
constexpr std::string_view kCheckKey = "check=";
constexpr std::string_view kPadKey = "pad=";
constexpr std::string_view kEndLine = "end\n";
constexpr std::size_t kCheckDigits = 8;
// The smallest unit a disk writes whole, and the room the door's own marks take after
// a note: the longest staged mark ("staged " and a letter per file), the committed mark
// and a NUL after them. A note's text ends where that room lies in the sector of the
// text's last byte (see FormatNote).
constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kDoorMarksRoom = (7 + kMaxNoteFiles + 1) + 10 + 1;
// The note file's size is a multiple of this, with room after the note for its marks.
constexpr int64_t kNoteFileUnit = 4096;
constexpr int64_t kMarkRoom = 64;
// The longest mark any process writes, with a newline before it.
constexpr std::size_t kLongestMark = 32;
constexpr std::string_view kNotePrefix = "minvault-";
constexpr std::string_view kNoteSuffix = ".jnl";
// The farthest a field in a host's record file lies (a 1 TiB file).
constexpr int64_t kMaxFieldOffset = int64_t{1} << 40;

// Hex keeps newlines, colons and equals signs in paths or contents from being taken for the note's
// own separators: "a:" becomes "613a".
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

// The note's check: the CRC-32 of its text up to its check line, in hex.
std::string CheckOf(std::string_view text) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  char digits[kCheckDigits + 1];
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFUL));
  return std::string(digits, kCheckDigits);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Capitals are refused too, as Hex writes small letters only.
  return -1;
}

// Empty text gives an empty string, not nullopt, so a file that was empty stays distinct from one
// marked "-".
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

// The number must fill the whole text and fit T: for an int16_t, "12x", "40000" and empty text all
// fail.
template <typename T>
bool ParseInt(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool LockWhole(int fd) {
  return platform::lock::LockRange(fd, platform::lock::LockRuleFor(fd), 0, 0, platform::lock::LockMode::kExclusive,
                             platform::lock::LockWait::kTry) == 0;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsHostPath(std::string_view path) {
  return path.size() > 1 && path.front() == '/' && path.back() != '/' && path.find('\0') == std::string_view::npos;
}

bool IsToken(std::string_view token) {
  return token.size() == kStageTokenLength && token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

enum class Parsed { kNothing, kMalformed, kNote };

bool Refuse(std::string& problem, std::string why) {
  problem = std::move(why);
  return false;
}

Parsed Malformed(std::string& problem, std::string why) {
  problem = std::move(why);
  return Parsed::kMalformed;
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

// One field line of the note; false (and problem) when it is not as a door writes it.
bool ParseField(std::string_view key, std::string_view value, Note& note, std::string& problem) {
  const auto colon = value.find(':');
  if (key == "node") {
    const auto node = Unhex(value);
    if (!node || !IsDigits(*node) || node->size() > 5) return Refuse(problem, "its node is not a node number");
    note.node = *node;
  } else if (key == "bank") {
    const auto path = Unhex(value);
    if (!path || !IsHostPath(*path) ||
        platform::text::UpperStr(BaseName(*path)) != platform::text::UpperStr(formats::kBankFileName)) {
      return Refuse(problem, "its bank is not a bank file");
    }
    note.bank_host_path = *path;
  } else if (key == "index") {
    if (!ParseInt(value, note.record_index) || !formats::ValidRecordIndex(note.record_index)) {
      return Refuse(problem, "its record index is out of range");
    }
  } else if (key == "logat") {
    if (!ParseInt(value, note.log_offset) || note.log_offset < 0) return Refuse(problem, "its log size is no size");
  } else if (key == "name") {
    const auto name = Unhex(value);
    if (!name || name->size() > 255) return Refuse(problem, "its name is not a record name");
    note.name = *name;
  } else if (key == "balance" || key == "nodetime") {
    int16_t& first = key == "balance" ? note.balance_before : note.node_time_before;
    int16_t& second = key == "balance" ? note.balance_after : note.node_time_after;
    if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), first) ||
        !ParseInt(value.substr(colon + 1), second)) {
      return Refuse(problem, "its " + std::string(key) + " is not a pair of minutes");
    }
    if (key == "balance" && (first < 0 || second < 0)) return Refuse(problem, "its balance is below 0");
  } else if (key == "event") {
    if (value != "withdraw" && value != "deposit") return Refuse(problem, "its event is neither withdraw nor deposit");
    note.event = std::string(value);
  } else if (key == "file") {
    const auto second_colon = colon == std::string_view::npos ? colon : value.find(':', colon + 1);
    const auto third_colon = second_colon == std::string_view::npos ? second_colon : value.find(':', second_colon + 1);
    if (third_colon == std::string_view::npos || note.files.size() >= kMaxNoteFiles) {
      return Refuse(problem, "it names a host file in no form a door writes");
    }
    NoteFile file;
    const auto path = Unhex(value.substr(0, colon));
    const std::string_view before = value.substr(colon + 1, second_colon - colon - 1);
    const auto after = Unhex(value.substr(second_colon + 1, third_colon - second_colon - 1));
    if (before != "-") file.before = Unhex(before);
    file.token = std::string(value.substr(third_colon + 1));
    if (!path || !IsHostPath(*path) || !after || (before != "-" && !file.before) || !IsToken(file.token)) {
      return Refuse(problem, "it names a host file in no form a door writes");
    }
    file.host_path = *path;
    file.after = *after;
    note.files.push_back(std::move(file));
  } else if (key == "field") {
    // A field in a host's record file: path, offset, before, after; written in place.
    const auto parts = SplitColons(value);
    NoteFile file;
    const auto path = parts.size() == 4 ? Unhex(parts[0]) : std::nullopt;
    const auto before = parts.size() == 4 ? Unhex(parts[2]) : std::nullopt;
    const auto after = parts.size() == 4 ? Unhex(parts[3]) : std::nullopt;
    if (note.files.size() >= kMaxNoteFiles || !path || !IsHostPath(*path) || !before || !after ||
        !ParseInt(parts[1], file.offset) || file.offset < 0 || file.offset > kMaxFieldOffset ||
        before->size() != after->size()) {
      return Refuse(problem, "it names a host record's field in no form a door writes");
    }
    file.host_path = *path;
    file.before = *before;
    file.after = *after;
    file.in_place = true;
    note.files.push_back(std::move(file));
  } else {
    return Refuse(problem, "it holds a field no door writes");
  }
  return true;
}

// A mark line after the note's end; false (and problem) for one no process writes.
bool ParseMark(std::string_view line, Note& note, std::string& problem) {
  int16_t found = 0;
  if (line == "banked") {
    if (note.stage == NoteStage::kPrepared) note.stage = NoteStage::kBanked;
  } else if (line.substr(0, 7) == "staged ") {
    const std::string_view letters = line.substr(7);
    if (letters.size() != note.files.size() || letters.find_first_not_of("rp") != std::string_view::npos) {
      return Refuse(problem, "its staged mark does not match its files");
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
      // A field in a record file is written in place, never renamed.
      if (note.files[i].offset >= 0 && letters[i] != 'p') {
        return Refuse(problem, "its staged mark does not match its files");
      }
      note.files[i].in_place = letters[i] == 'p';
    }
    if (note.stage != NoteStage::kCommitted) note.stage = NoteStage::kStaged;
  } else if (line == "staged") {
    if (!note.files.empty()) return Refuse(problem, "its staged mark does not match its files");
    if (note.stage != NoteStage::kCommitted) note.stage = NoteStage::kStaged;
  } else if (line == "committed") {
    note.stage = NoteStage::kCommitted;
  } else if (line.substr(0, 10) == "reverting " && ParseInt(line.substr(10), found) && found >= 0) {
    if (!note.reverting_from) note.reverting_from = found;
  } else if (line == "logged") {
    note.logged = true;
  } else if (line == "judged banked" || line == "judged unbanked") {
    if (!note.judged_banked) note.judged_banked = line == "judged banked";
  } else {
    return Refuse(problem, "it holds a mark no process writes");
  }
  return true;
}

// Whether a version 3 text holds a whole note whose check matches: its first line
// "end" comes right after a check line over everything before that line.
bool CheckMatches(std::string_view text) {
  const std::size_t end = text.find("\nend\n");
  if (end == std::string_view::npos) return false;
  const std::size_t before = text.rfind('\n', end - 1);
  if (before == std::string_view::npos) return false;
  const std::string_view line = text.substr(before + 1, end - before - 1);
  return line.substr(0, kCheckKey.size()) == kCheckKey && line.substr(kCheckKey.size()) == CheckOf(text.substr(0, before + 1));
}

// Where the reader is in a note's lines.
enum class Section {
  kVersion,  // the first line names the journal and its version
  kFields,   // field lines up to the end (version 3: up to the check line)
  kEnd,      // version 3: after the check line, only the end line
  kMarks,    // after the end line, marks
};

Parsed Parse(std::string_view text, Note& note, std::string& problem) {
  const std::string header2 = std::string(kHeaderVersion2) + "\n";
  const std::string header3 = std::string(kHeader) + "\n";
  const bool version2 = text.substr(0, header2.size()) == header2;
  if (!version2) {
    // Written in place: what lies past the first NUL belongs to no note.
    text = text.substr(0, text.find('\0'));
    // A text whose check fails is the door's write cut by a power loss, parts of it
    // kept and parts an earlier note's. It holds nothing, as a note cut before its end:
    // the door writes the bank only once the note's flush returned, and a flushed note
    // reads back whole, so this note's move never reached the bank.
    if (text.substr(0, header3.size()) == header3 && !CheckMatches(text)) return Parsed::kNothing;
  }
  const std::string_view header_line = version2 ? kHeaderVersion2 : kHeader;
  Section section = Section::kVersion;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) break;  // a line cut by a kill counts for nothing
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    switch (section) {
      case Section::kVersion:
        if (line != header_line) return Malformed(problem, "it is not a note of this door's journal");
        section = Section::kFields;
        break;
      case Section::kMarks:
        if (!ParseMark(line, note, problem)) return Parsed::kMalformed;
        break;
      case Section::kEnd:
        if (line != "end") return Malformed(problem, "its check line is not followed by its end");
        section = Section::kMarks;
        break;
      case Section::kFields: {
        if (version2 && line == "end") {
          section = Section::kMarks;
          break;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return Malformed(problem, "it holds a line that is no field");
        const std::string_view key = line.substr(0, equals + 1);
        if (!version2 && key == kCheckKey) {
          section = Section::kEnd;  // its value is checked above
        } else if (!version2 && key == kPadKey) {
          if (line.find_first_not_of('-', equals + 1) != std::string_view::npos) {
            return Malformed(problem, "its padding is not as a door writes it");
          }
        } else if (!ParseField(line.substr(0, equals), line.substr(equals + 1), note, problem)) {
          return Parsed::kMalformed;
        }
        break;
      }
    }
  }
  const bool ended = section == Section::kMarks;
  if (!ended) return Parsed::kNothing;
  if (note.node.empty() || note.bank_host_path.empty() || note.event.empty()) {
    return Malformed(problem, "it lacks a field every note has");
  }
  // A withdrawal takes from the bank, a deposit adds to it, and the node time moves
  // by as much the other way.
  const int32_t bank_move = int32_t{note.balance_after} - note.balance_before;
  const int32_t node_move = int32_t{note.node_time_after} - note.node_time_before;
  if ((note.event == "withdraw" ? bank_move >= 0 : bank_move <= 0) || node_move != -bank_move) {
    return Malformed(problem, "its balances do not make a " + note.event);
  }
  return Parsed::kNote;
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
    text += "\nfile=" + Hex(file.host_path) + ":" + (file.before ? Hex(*file.before) : "-") + ":" + Hex(file.after) +
            ":" + file.token;
  }
  if (note.log_offset >= 0) text += "\nlogat=" + std::to_string(note.log_offset);
  text += "\n";
  // The door's marks after the note, and a NUL after them, lie in the sector that holds
  // the text's last byte. The next note's unflushed write over a later sector, kept by
  // a power loss where the sector of this note's end was not, could otherwise cut the
  // staged mark from a note whose check still holds (a recovery would undo a move whose
  // files are in place), or leave the next note's text after the marks, to be read as
  // marks. So the text never ends at a sector's end nor too near it: a pad line moves
  // it on.
  const std::size_t tail = kCheckKey.size() + kCheckDigits + 1 + kEndLine.size();
  const std::size_t in_sector = (text.size() + tail) % kSectorSize;
  if (in_sector == 0 || in_sector > kSectorSize - kDoorMarksRoom) {
    const std::size_t pad = std::max<std::size_t>(kPadKey.size() + 1, (kSectorSize + 1 - in_sector) % kSectorSize);
    text += std::string(kPadKey) + std::string(pad - kPadKey.size() - 1, '-') + "\n";
  }
  text += std::string(kCheckKey) + CheckOf(text) + "\n";
  text += kEndLine;
  return text;
}

std::string_view MarkText(NoteStage stage) {
  switch (stage) {
    case NoteStage::kBanked: return "banked\n";
    case NoteStage::kCommitted: return "committed\n";
    case NoteStage::kStaged:
    case NoteStage::kPrepared: break;
  }
  return "";
}

std::string RevertingMarkText(int16_t found) { return "reverting " + std::to_string(found) + "\n"; }

std::string_view LoggedMarkText() { return "logged\n"; }

std::string_view JudgedMarkText(bool banked) { return banked ? "judged banked\n" : "judged unbanked\n"; }

std::string StagedMarkText(const std::vector<NoteFile>& files) {
  std::string text = files.empty() ? "staged" : "staged ";
  for (const NoteFile& file : files) text += file.in_place ? 'p' : 'r';
  return text + "\n";
}

std::optional<Note> ParseNote(std::string_view text) {
  Note note;
  std::string problem;
  if (Parse(text, note, problem) != Parsed::kNote) return std::nullopt;
  return note;
}

bool NoteIsMalformed(std::string_view text, std::string& problem) {
  Note note;
  return Parse(text, note, problem) == Parsed::kMalformed;
}

bool AppendMarkToNoteFile(int fd, std::string_view mark) {
  const std::optional<std::string> file = platform::file::ReadToEnd(fd, 0, static_cast<std::size_t>(kMaxNoteSize));
  if (!file) return false;
  // A version 2 note has no NULs: the mark goes at the file's end, as it always did.
  const std::size_t at = std::min(file->find('\0'), file->size());
  std::string text;
  if (at > 0 && (*file)[at - 1] != '\n') text += '\n';
  text += mark;
  // NULs after the mark over what a mark a power loss cut left past the first NUL (the
  // tail of a mark whose first sector was lost), so none of it is read after this one.
  const std::size_t after = at + text.size();
  if (after < file->size()) text.append(std::min(kLongestMark, file->size() - after), '\0');
  return platform::file::WriteAllAt(fd, text, static_cast<int64_t>(at)) && platform::file::SyncData(fd);
}

std::string NewStageToken() {
  unsigned char bytes[kStageTokenLength / 2] = {};
  if (!platform::file::RandomBytes(bytes, sizeof bytes)) {
    // No random source: the process number and a count keep tokens of one door apart,
    // and the staged name is made exclusively, so a clash fails and is never reused.
    static unsigned counter = 0;
    const unsigned long long mixed = (static_cast<unsigned long long>(::getpid()) << 20) ^ ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool IsNoteFileName(std::string_view name) {
  // Strictly longer means something must stand between prefix and suffix; Create's temporary names
  // start with a dot and so do not match.
  return name.size() > kNotePrefix.size() + kNoteSuffix.size() && name.substr(0, kNotePrefix.size()) == kNotePrefix &&
         name.substr(name.size() - kNoteSuffix.size()) == kNoteSuffix;
}

OwnNote::~OwnNote() { Remove(); }

namespace {
// The name of the note this process holds ("" for none).
std::string held_note_name;
}  // namespace

bool IsHeldByThisProcess(std::string_view name) { return !held_note_name.empty() && name == held_note_name; }

bool OwnNote::Create(const std::string& bank_dir, std::string_view node) {
  Remove();
  const std::string base = std::string(kNotePrefix) + std::string(node) + "-" + std::to_string(::getpid());
  const std::string final_path = bank_dir + "/" + base + std::string(kNoteSuffix);
  const std::string temp_path = bank_dir + "/." + base + ".new";
  platform::file::Remove(temp_path);  // one a killed door of the same process number left
  // 0600 whatever the umask: a note anyone else could write is never acted on.
  platform::file::UniqueFd fd = platform::file::Open(temp_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd.Valid()) return false;
  // Made at its size with its blocks written (NULs), and flushed once, so no note's
  // flush allocates or converts a block.
  if (!platform::file::SetMode(fd.Get(), 0600) || !LockWhole(fd.Get()) ||
      !platform::file::WriteAllAt(fd.Get(), std::string(static_cast<std::size_t>(kNoteFileUnit), '\0'), 0) ||
      !platform::file::SyncData(fd.Get()) || !platform::file::Rename(temp_path, final_path)) {
    const int failure = errno;
    platform::file::Remove(temp_path);
    errno = failure;  // the caller tells the sysop why
    return false;
  }
  fd_ = std::move(fd);
  path_ = final_path;
  held_note_name = base + std::string(kNoteSuffix);
  end_ = 0;
  size_ = kNoteFileUnit;
  return true;
}

// The note's part in a transaction's syncs (the whole sequence, with what each sync
// orders, is described where it runs: door/TransactionJournal.cpp):
// - the note itself, flushed before the bank is written (Flush): a bank change the
//   note does not describe could be neither kept nor undone;
// - the staged mark, flushed as it is written (Mark): it says the bank is written and
//   every file is staged, and must be on disk before the record's lock goes and before
//   the first rename into place;
// - the committed mark and the clearing are not flushed: the staged names already tell
//   a recovery that every file went in place, and a note that comes back after a crash
//   with its files all in place is kept, which writes nothing.
// Every write lands inside the file's blocks, so each flush is of data alone.
bool OwnNote::Write(const Note& note) {
  if (!fd_.Valid()) return false;
  const std::string text = FormatNote(note);
  const int64_t length = static_cast<int64_t>(text.size());
  if (length + kMarkRoom > size_) {
    // Outgrown: the next whole unit with room for the marks, but no larger than the
    // largest note file a recovery reads unless the note alone is larger.
    const int64_t grown = (length + kMarkRoom + kNoteFileUnit - 1) / kNoteFileUnit * kNoteFileUnit;
    size_ = std::max(size_, std::min(grown, std::max(kMaxNoteSize, length)));
  }
  // The note, then NULs over the rest of the file (whatever earlier notes and marks
  // left there, and what the file grows by), in one write: once it is flushed nothing
  // but NULs follows the note on disk, so no older mark is ever read after it.
  std::string bytes = text;
  bytes.resize(static_cast<std::size_t>(std::max(length, size_)), '\0');
  // Not flushed here: the caller flushes it (Flush) beside other work of its own,
  // before the bank is written.
  end_ = 0;
  if (!platform::file::WriteAllAt(fd_.Get(), bytes, 0)) return false;
  end_ = length;
  return true;
}

bool OwnNote::Flush() { return fd_.Valid() && platform::file::SyncData(fd_.Get()); }

bool OwnNote::Mark(NoteStage stage, const std::vector<NoteFile>& files) {
  if (!fd_.Valid()) return false;
  const std::string staged = stage == NoteStage::kStaged ? StagedMarkText(files) : std::string();
  const std::string_view text = stage == NoteStage::kStaged ? std::string_view(staged) : MarkText(stage);
  // Flushed but for the committed mark (see Write).
  if (!platform::file::WriteAllAt(fd_.Get(), text, end_) ||
      (stage != NoteStage::kCommitted && !platform::file::SyncData(fd_.Get()))) {
    return false;
  }
  end_ += static_cast<int64_t>(text.size());
  size_ = std::max(size_, end_);
  return true;
}

bool OwnNote::Clear() {
  if (!fd_.Valid()) return false;
  end_ = 0;
  // A NUL at the start ends the text before its header: nothing pending. Not synced
  // (see Write): the next note's write is.
  return platform::file::WriteAllAt(fd_.Get(), std::string_view("\0", 1), 0);
}

void OwnNote::Remove() {
  if (!fd_.Valid()) return;
  platform::file::Remove(path_);
  fd_.Reset();
  path_.clear();
  held_note_name.clear();
}

void OwnNote::Release() {
  if (!fd_.Valid()) return;
  // The lock goes with the last descriptor of the open file description.
  fd_.Reset();
  path_.clear();
  held_note_name.clear();
}

}  // namespace journal
