#pragma once
// Request body of the location assignment; its reply is a plain TResponse.
#include <string>

#include "agents/bodies/TRequest.h"

namespace corvan {

// Status values of the location reply.
inline constexpr const char* kPosizAssegnata = "1";
inline constexpr const char* kPosizArticoloNonTrovato = "-2";
inline constexpr const char* kPosizGiaPresente = "-3";
inline constexpr const char* kPosizConfermaCambio = "-4";  // Messaggio asks the terminal to confirm


struct TPosizArticoliAssegnaUbicazioneRequest : TRequest {
  std::string Ubicazione;    // the location to assign
  std::string Articolo;      // article code
  bool Sostituisci = false;  // replace the current locations
  bool Aggiungi = false;     // add to the current locations
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Ubicazione", Ubicazione);
    v("Articolo", Articolo);
    v("Sostituisci", Sostituisci);
    v("Aggiungi", Aggiungi);
  }
};

}  // namespace corvan
