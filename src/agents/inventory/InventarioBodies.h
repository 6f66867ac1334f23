#pragma once
// Request and reply bodies of the inventory routes, and the value objects of
// the replies. Replies own what they hold (plain values: copying one copies
// deeply). Dates are "YYYY-MM-DD" or null for the zero date; empty lists are
// left out of the JSON object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"
#include "db/TimeOfDay.h"

namespace corvan {

// Status values of the inventory replies (a failure is kStatusFallito).
inline constexpr const char* kInventarioFatto = "0";
inline constexpr const char* kInventarioPiuArticoli = "1";  // a scan that found candidates, not one article


// ---- value objects --------------------------------------------------------

struct TInventarioInfoArticolo {
  std::string Codice;
  std::string Estensione;
  template <class V>
  void Fields(V& v) {
    v("Codice", Codice);
    v("Estensione", Estensione);
  }
};

// Tipo: 0 no last-sale date given; 1 last sale shown plainly; 2 no stock,
// already counted, sold after the threshold date; 3 the same, sold on or
// before it.
struct TInventarioUltimaVendita {
  bool Esponi = false;
  Date Data;
  Date DataSoglia;
  std::int32_t Tipo = 0;
  template <class V>
  void Fields(V& v) {
    v("Esponi", Esponi);
    v("Data", Data);
    v("DataSoglia", DataSoglia);
    v("Tipo", Tipo);
  }
};

// One earlier count: when (ISO 8601 local time with the host's offset) and
// how much.
struct TInventarioInfoLog {
  std::string DataOra;
  std::int32_t QuantitaRilevata = 0;

  // "YYYY-MM-DDThh:mm:ss.mmm" followed by "Z" when the host's offset from UTC
  // at that moment is zero, else by "+hh:mm" or "-hh:mm"; empty when the day
  // and time are not a moment of the host's calendar.
  void SetDataOra(const Date& data, const TimeOfDay& ora);
  // Reads DataOra back as the host's local day and time; false (and zeros)
  // when it is empty or not in the form above.
  bool GetDataOra(Date& data, TimeOfDay& ora) const;

  template <class V>
  void Fields(V& v) {
    v("DataOra", DataOra);
    v("QuantitaRilevata", QuantitaRilevata);
  }
};

struct TInventarioInfoArticoloSuppl {
  std::string Descrizione1;
  double QuantitaPresente = 0;
  std::string Ubicazione;
  std::int32_t QtaConf = 0;
  double QtaOrdCli = 0;
  double QtaOrdFor = 0;
  double QtaUtile = 0;
  bool GiaInventariato = false;
  std::optional<TInventarioUltimaVendita> UltimaVendita;
  std::vector<TInventarioInfoLog> InfoLog;
  template <class V>
  void Fields(V& v) {
    v("Descrizione1", Descrizione1);
    v("QuantitaPresente", QuantitaPresente);
    v("Ubicazione", Ubicazione);
    v("QtaConf", QtaConf);
    v("QtaOrdCli", QtaOrdCli);
    v("QtaOrdFor", QtaOrdFor);
    v("QtaUtile", QtaUtile);
    v("GiaInventariato", GiaInventariato);
    v("UltimaVendita", UltimaVendita);
    v("InfoLog", InfoLog);
  }
};

// One open order of the article: document date and number, open quantity,
// customer or supplier name.
struct TInventarioInfoRiepilogo {
  Date Data;
  std::string Numero;
  double Qta = 0;
  std::string RagSoc;
  template <class V>
  void Fields(V& v) {
    v("Data", Data);
    v("Numero", Numero);
    v("Qta", Qta);
    v("RagSoc", RagSoc);
  }
};

// ---- requests -------------------------------------------------------------

struct TInventarioCheckConfigurazioneRequest : TRequest {};

struct TInventarioScansioneBarcodeRequest : TRequest {
  std::string Barcode;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Barcode", Barcode);
  }
};

// The article of a request: code and extension (empty: none).
struct TInventarioArticoloRequest : TRequest {
  std::string Codice;
  std::string Estensione;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Codice", Codice);
    v("Estensione", Estensione);
  }
};

struct TInventarioInfoArtSupplRequest : TInventarioArticoloRequest {};

struct TInventarioConfermaQuantitaRequest : TInventarioArticoloRequest {
  std::int32_t Quantita = 0;  // counted; 0 and negative counts are valid
  template <class V>
  void Fields(V& v) {
    TInventarioArticoloRequest::Fields(v);
    v("Quantita", Quantita);
  }
};

struct TInventarioRiepilogoQtaOrdRequest : TInventarioArticoloRequest {};

struct TInventarioStampaEtichettaRequest : TInventarioArticoloRequest {
  std::string Descrizione;  // not used: the label takes the article's own
  std::int32_t QtaConf = 0;
  std::int32_t NumeroEtichette = 0;
  template <class V>
  void Fields(V& v) {
    TInventarioArticoloRequest::Fields(v);
    v("Descrizione", Descrizione);
    v("QtaConf", QtaConf);
    v("NumeroEtichette", NumeroEtichette);
  }
};

// ---- replies --------------------------------------------------------------

struct TInventarioCheckConfigurazioneResponse : TResponse {
  using TResponse::TResponse;
};

struct TInventarioScansioneBarcodeResponse : TResponse {
  std::optional<TInventarioInfoArticolo> Articolo;
  std::optional<TInventarioInfoArticoloSuppl> InfoSuppl;
  bool SegnalaStampa = false;
  std::vector<TInventarioInfoArticolo> Articoli;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Articolo", Articolo);
    v("InfoSuppl", InfoSuppl);
    v("SegnalaStampa", SegnalaStampa);
    v("Articoli", Articoli);
  }
};

struct TInventarioInfoArtSupplResponse : TResponse {
  std::optional<TInventarioInfoArticoloSuppl> InfoSuppl;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("InfoSuppl", InfoSuppl);
  }
};

struct TInventarioConfermaQuantitaResponse : TResponse {
  using TResponse::TResponse;
};

struct TInventarioRiepilogoQtaOrdResponse : TResponse {
  std::vector<TInventarioInfoRiepilogo> RiepOrdCli;
  std::vector<TInventarioInfoRiepilogo> RiepOrdFor;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("RiepOrdCli", RiepOrdCli);
    v("RiepOrdFor", RiepOrdFor);
  }
};

struct TInventarioStampaEtichettaResponse : TResponse {
  std::optional<TInventarioInfoArticoloSuppl> InfoSuppl;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("InfoSuppl", InfoSuppl);
  }
};

}  // namespace corvan
