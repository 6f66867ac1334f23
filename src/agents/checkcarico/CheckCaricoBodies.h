#pragma once
// Request and reply bodies of the goods-receipt check. The document date
// travels as the management system's short date text, "DD/MM/YYYY", both ways.

#include <cstdint>
#include <string>
#include <vector>

#include "agents/bodies/TArticolo.h"
#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

namespace corvan {

// Status values of the goods-receipt replies.
// IDDDT:
inline constexpr const char* kCaricoDocumentoAperto = "1";
inline constexpr const char* kCaricoTuttiSparati = "2";
inline constexpr const char* kCaricoDocumentoNonTrovato = "-2";
inline constexpr const char* kCaricoDocumentoVuoto = "-3";
// Barcode (a scan that no step reached is kStatusFallito):
inline constexpr const char* kCaricoConfermato = "1";           // the second scan logged
inline constexpr const char* kCaricoPrimaLettura = "3";         // the first scan of a pair accepted
inline constexpr const char* kCaricoNonCongruo = "-2";          // not in the document, or not its main code
inline constexpr const char* kCaricoNonTrovatoOSparato = "-3";  // no such article, or confirmed already
inline constexpr const char* kCaricoDiversoDalPrecedente = "-4";
inline constexpr const char* kCaricoLogFallito = "-11";


struct TCheckCaricoIDDDTRequest : TRequest {
  std::int32_t IDDDT = 0;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("IDDDT", IDDDT);
  }
};

struct TCheckCaricoIDDDTResponse : TResponse {
  std::string Data;
  std::string Numero;
  std::string Fornitore;
  std::string Linea;
  std::int32_t TotArticoli = 0;
  std::int32_t ArticoliSparati = 0;
  std::vector<TArticolo> Articoli;  // Codice and QtaSparata
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Data", Data);
    v("Numero", Numero);
    v("Fornitore", Fornitore);
    v("Linea", Linea);
    v("TotArticoli", TotArticoli);
    v("ArticoliSparati", ArticoliSparati);
    v("Articoli", Articoli);
  }
};

struct TCheckCaricoBarcodeRequest : TRequest {
  std::string Barcode;
  std::string BarcodePrec;  // article selected by the previous scan, empty when none
  std::string Data;
  std::string Numero;
  std::string Linea;
  std::int32_t ArticoliSparati = 0;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Barcode", Barcode);
    v("BarcodePrec", BarcodePrec);
    v("Data", Data);
    v("Numero", Numero);
    v("Linea", Linea);
    v("ArticoliSparati", ArticoliSparati);
  }
};

struct TCheckCaricoBarcodeResponse : TResponse {
  // Separates refusals that share a Status: -3 comes with "ERR" for an unknown code and "RIP" for
  // one already confirmed.
  std::string StatusC;
  // On a logged confirmation, the request's own counter plus one, not a new count from the log: 4
  // comes back as 5.
  std::int32_t ArticoliSparati = 0;
  std::vector<TArticolo> Articoli;
  std::string BarcodePrec;
  // Rounded, but a nonzero quantity never becomes 0: 0.3 arrives as 1.
  std::int32_t Qta = 0;
  std::string Codice1;
  std::string Codice2;
  std::string Codice3;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("StatusC", StatusC);
    v("ArticoliSparati", ArticoliSparati);
    v("Articoli", Articoli);
    v("BarcodePrec", BarcodePrec);
    v("Qta", Qta);
    v("Codice1", Codice1);
    v("Codice2", Codice2);
    v("Codice3", Codice3);
  }
};

}  // namespace corvan
