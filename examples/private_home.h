// A new application home of the example programs' own: a folder that no
// other user can have made or entered first. Header only, so that the hosts
// built against the installed package (which link the facade alone) share it
// with the demo.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace pelko::examples {

// Makes a new folder `<name>-XXXXXX` (the X made unique by mkdtemp, the folder
// readable by its owner only) in $TMPDIR, or /tmp when that is not set, and
// answers its path; nullopt when the temporary folder is not one or the new
// folder cannot be made.
inline std::optional<std::string> makePrivateHome(const std::string& name) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  std::string pattern = (temporary / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern;
}

}  // namespace pelko::examples
