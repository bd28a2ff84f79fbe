#pragma once

// The files the program writes beside itself hold secrets and private data
// (a database password in the settings, whole hand texts among the skipped
// hands, the user's notes): the files it creates are readable by their owner
// only (0600) and so are the folders it creates (0700).

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace velmarn {

// Creates `dir` with any missing parents, each new folder 0700; folders that
// exist keep their mode. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& dir);

// Writes `data` to `temp` (0600, flushed to disk) and renames it over `path`,
// so that a reader sees the old file or the new one whole, never a part. On
// failure a regular file left at `temp` is removed (anything else standing
// there stays) and std::runtime_error names the file and the reason.
void replace_file_privately(const std::filesystem::path& path, std::string_view data,
                            const std::filesystem::path& temp);
// The same with `path` + ".tmp" as the temporary file.
void replace_file_privately(const std::filesystem::path& path, std::string_view data);

// Opens `path` for writing at its end (emptied first when `truncate`),
// creating it 0600; nullptr with errno set when it cannot be opened.
std::FILE* open_private_file(const std::filesystem::path& path, bool truncate);

// The first free name for a copy kept aside: "name.bak", else "name.bak.1",
// "name.bak.2", ...
std::filesystem::path free_backup_path(const std::filesystem::path& file);

}  // namespace velmarn
