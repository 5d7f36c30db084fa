#pragma once
// Where the history is kept: $XDG_DATA_HOME/sonavire/history.tsv, where an XDG_DATA_HOME
// that is unset, empty or not an absolute path means $HOME/.local/share. The folders are
// made (mode 0700) by the first write, not here.
//
// HistoryPathFor is pure; DefaultHistoryPath reads the environment and the user database.
// Any thread (as long as none changes the environment meanwhile); only std::bad_alloc
// escapes.

#include <string>
#include <string_view>

namespace sonavire::history {

inline constexpr const char* kHistoryFolderName = "sonavire";
inline constexpr const char* kHistoryFileName = "history.tsv";

// The file for these values of XDG_DATA_HOME and of the home folder (empty when unset);
// empty when neither is an absolute path.
std::string HistoryPathFor(std::string_view xdg_data_home, std::string_view home);

// HistoryPathFor of XDG_DATA_HOME and HOME, or of the user database's home folder when
// HOME is unset or empty.
std::string DefaultHistoryPath();

}  // namespace sonavire::history
