#pragma once
// The figures a benchmark hands to bench/run: one JSON object of figure names and numbers,
// written to the file that `--figures=FILE` names. A figure that could not be measured is
// written as null, so that bench/run fails on it instead of taking fewer runs.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brenvo::bench {

class Figures {
 public:
  // Takes `--figures=FILE` out of the arguments (before a library reads the rest).
  static Figures from_arguments(int& argc, char** argv) {
    Figures f;
    constexpr std::string_view flag = "--figures=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a.starts_with(flag)) {
        f.path_ = std::string(a.substr(flag.size()));
      } else {
        argv[kept++] = argv[i];
      }
    }
    argc = kept;
    argv[argc] = nullptr;
    return f;
  }

  void set(const std::string& name, double value) {
    values_[name] = std::isfinite(value) && value > 0 ? shared::Json(value) : shared::Json();
  }

  // True when no file was asked for or it was written.
  bool write() const {
    if (path_.empty()) return true;
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << shared::to_compact_json(values_) << '\n';
    out.close();
    if (!out) std::fprintf(stderr, "cannot write the figures to %s\n", path_.c_str());
    return static_cast<bool>(out);
  }

 private:
  std::string path_;
  shared::Json values_ = shared::Json::object();
};

}  // namespace brenvo::bench
