#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvan {

// "v25.3.27 build 1" from the version compiled into the executable.
std::string VersionText();

// The listening port: "Porta" of section "CONFIG" of "ParametriCorvanTerm.ini"
// in `folder`; 8080 when the file, the key or a valid port number is missing.
std::uint16_t ReadPort(const std::filesystem::path& folder);

// Start-up, console loop and stop. Prints the banner, listens, waits for ESC;
// any failure prints "<error type>: <message>". Always returns exit code 0.
int RunService();

}  // namespace corvan
