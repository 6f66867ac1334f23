#pragma once
// Names of the service's own parameters file and of its section that holds the
// location of the user directory ("Nome Server", "Alias", "PercorsoDatabase",
// "Lettera Disco Server") and the parameters-file user ("Utente", "Ditta").

namespace corvan {

inline constexpr const char* kFileParametriServizio = "ParametriCorvanTerm.ini";
inline constexpr const char* kSezioneConfig = "CONFIG";

}  // namespace corvan
