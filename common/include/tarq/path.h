// File-system paths of both programs. Texts that name files (the working folders, config.json's
// folders, file names of requests) are UTF-8; every file operation takes a
// std::filesystem::path made from such a text by PathFromUtf8, which on Windows holds the
// name as UTF-16 for the wide file API (never the ANSI code page). PathToUtf8 gives the text
// back, for messages, listings and JSON.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarq {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace tarq
