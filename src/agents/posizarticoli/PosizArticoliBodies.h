#pragma once
// Request body of the location assignment; its reply is a plain TResponse.
#include <string>

#include "agents/bodies/TRequest.h"

namespace corvan {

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
