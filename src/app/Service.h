#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace corvan {

// "v25.3.27 build 1" from the version compiled into the executable.
std::string VersionText();

// The listening port: "Porta" of section "CONFIG" of "ParametriCorvanTerm.ini"
// in `folder`; 8080 when the file, the key or a valid port number is missing.
std::uint16_t ReadPort(const std::filesystem::path& folder);

// How the process runs: on a console, stopped by ESC (the default), or as a
// service without a console ("--servizio"), stopped by SIGTERM or SIGINT; or,
// with "--hash-password", it only prints the hash of a password for the
// administration listener's "PasswordStato" and ends; "--help" and
// "--version" print the usage or the version and end.
enum class ModoAvvio { Console, Servizio, HashPassword, Aiuto, Versione };

// The arguments the executable knows are "--servizio", "--hash-password",
// "--help" and "--version", alone. No argument: the console. Anything else:
// nullopt (the caller refuses it with the usage).
std::optional<ModoAvvio> LeggiModoAvvio(int argc, const char* const* argv);

// The usage: how to start the executable, one line per option.
extern const char* const kUsoAvvio;

// Start-up, wait and stop. Prints the banner, listens, then waits: for ESC on
// the console, or for SIGTERM or SIGINT as a service (standard input is then
// not read, and operator prompts count as cancelled at once). Either way the
// port is freed at once and requests in flight get a bounded time. Any failure
// prints "<error type>: <message>". Exit code 0, except for a service whose
// start-up or wait failed: 1, so that its supervisor sees the failure.
int RunService(ModoAvvio modo = ModoAvvio::Console);

// The error guard of start-up and wait: runs `corpo`; when it throws, logs and
// prints "<error type>: <message>" on `out` and returns false.
bool EseguiConGuardia(std::ostream& out, const std::function<void()>& corpo);

}  // namespace corvan
