// The cost of looking up a caller who is not in a full bank (32767 records): every
// record is locked, read and unlocked before the new one is appended. Next to it, one
// plain sequential read of the same file, the floor the search stands on.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"

namespace {

constexpr int kRecords = 32767;
constexpr off_t kBankBytes = static_cast<off_t>(kRecords) * kBankRecordSize;

// A scratch directory, made the working directory, holding a full bank file.
class FullBank {
 public:
  FullBank() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::vector<unsigned char> bytes(static_cast<size_t>(kBankBytes), 0);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "CALLER NUMBER " + std::to_string(i);
      unsigned char* record = bytes.data() + static_cast<size_t>(i) * kBankRecordSize;
      record[0] = static_cast<unsigned char>(name.size());
      std::copy(name.begin(), name.end(), record + 1);
      record[258] = static_cast<unsigned char>(i % 100);
    }
    const int fd = open("minvault.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0) {
      abort();
    }
  }
  ~FullBank() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // Takes the appended record away again.
  static void CutToFull() {
    if (truncate("minvault.dat", kBankBytes) != 0) abort();
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

void BM_FindOrCreateAccountForANewCaller(benchmark::State& state) {
  FullBank bank;
  AccountName = "SOMEONE NEW";
  NodeRecord.HostWord = 1;
  for (auto _ : state) {
    state.PauseTiming();
    FullBank::CutToFull();
    state.ResumeTiming();
    FindOrCreateAccount();
    benchmark::DoNotOptimize(RecordIndex);
  }
  if (RecordIndex != kRecords) state.SkipWithError("the new caller was not appended");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindOrCreateAccountForANewCaller)->Unit(benchmark::kMillisecond);

void BM_PlainSequentialRead(benchmark::State& state) {
  FullBank bank;
  unsigned char record[kBankRecordSize];
  for (auto _ : state) {
    const int fd = open("minvault.dat", O_RDONLY);
    if (fd < 0) abort();
    int64_t records = 0;
    while (read(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record)) ++records;
    close(fd);
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
