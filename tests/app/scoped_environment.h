#pragma once
// Sets or unsets environment variables for as long as the object lives, then puts back
// what was there. Test helper; one thread, and no other thread may read the environment
// meanwhile.

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace sonavire::app::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Put(it->first, it->second);
  }

  // value nullopt unsets the variable.
  void Set(const char* name, std::optional<QByteArray> value) {
    saved_.emplace_back(
        name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    Put(name, value);
  }

 private:
  static void Put(const char* name, const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }

  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

}  // namespace sonavire::app::testing
