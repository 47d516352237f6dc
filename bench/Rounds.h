// Figures taken in rounds: each round measures the subject and its reference one
// right after the other (their order alternating from round to round), so both meet
// the same load. The summary is each one's median and the spread of the per-round
// ratio, printed as "RESULT name value unit" lines for scripts/bench.sh.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The value below which the given fraction of the values lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = fraction * static_cast<double>(values.size() - 1);
  return values[static_cast<std::size_t>(rank + 0.5)];
}

// Subject and reference times of the same rounds.
struct Rounds {
  std::vector<double> subject;
  std::vector<double> reference;

  void Add(double subject_value, double reference_value) {
    subject.push_back(subject_value);
    reference.push_back(reference_value);
  }
  // subject / reference of each round.
  std::vector<double> Ratios() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < subject.size() && i < reference.size(); ++i) {
      if (reference[i] > 0) ratios.push_back(subject[i] / reference[i]);
    }
    return ratios;
  }
};

// The command line of a program that takes only [--rounds=N]: the rounds, or nullopt
// (with the usage said) for anything else.
inline std::optional<int> RoundsArgument(int argc, char** argv, int default_rounds) {
  int rounds = default_rounds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0 && std::atoi(argv[i] + 9) > 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds=N]\n", argv[0]);
      return std::nullopt;
    }
  }
  return rounds;
}

// Prints name_subject, name_reference (medians, in unit), name_ratio (the median of
// the per-round ratios) with name_ratio_p10 and name_ratio_p90, and name_rounds.
inline void PrintRounds(const std::string& name, const Rounds& rounds, const char* unit) {
  const std::vector<double> ratios = rounds.Ratios();
  std::printf("RESULT %s_subject %.3f %s\n", name.c_str(), Percentile(rounds.subject, 0.5), unit);
  std::printf("RESULT %s_reference %.3f %s\n", name.c_str(), Percentile(rounds.reference, 0.5), unit);
  std::printf("RESULT %s_ratio %.4f x\n", name.c_str(), Percentile(ratios, 0.5));
  std::printf("RESULT %s_ratio_p10 %.4f x\n", name.c_str(), Percentile(ratios, 0.1));
  std::printf("RESULT %s_ratio_p90 %.4f x\n", name.c_str(), Percentile(ratios, 0.9));
  std::printf("RESULT %s_rounds %zu rounds\n", name.c_str(), ratios.size());
}

}  // namespace bench
