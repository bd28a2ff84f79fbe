#pragma once

#include <filesystem>
#include <string_view>

namespace velmarn {

// The program root: the folder of the running executable, resolved once.
// The build places assets/, config/ and the engine library there, and every
// file the program keeps "beside itself" is resolved against it, so starting
// the program from another working directory loses nothing.
const std::filesystem::path& program_root();

// program_root() / relative.
std::filesystem::path program_path(std::string_view relative);

// Points the program root elsewhere (tests and tools that need a private root).
void set_program_root(const std::filesystem::path& root);

}  // namespace velmarn
