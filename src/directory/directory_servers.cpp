/*
 * Picks the directory's base URLs; a variable that is set but holds no valid URL gives way to the
 * setting.
 */
#include "directory/directory_servers.h"

#include <cstdlib>

#include "directory/requests.h"

namespace sonavire::directory {

std::vector<std::string> ChosenServers(std::string_view setting) {
  if (const char* variable = std::getenv(kDirectoryVariable)) {
    std::vector<std::string> servers = ParseServerList(variable);
    if (!servers.empty()) return servers;
  }
  return ParseServerList(setting);
}

}  // namespace sonavire::directory
