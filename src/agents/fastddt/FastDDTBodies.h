#pragma once
// Request and reply bodies of the fast delivery note. Every request carries the
// scanned order barcode (SerDoc) or the delivery note's id (IdDDT) from call
// to call; the order is always found again from SerDoc, so IdOrdine is taken
// and ignored. Replies that carry Articoli hold the order's article list
// (Codice, QtaOrd ordered less cancelled, QtaSparata delivered so far;
// Estensione empty).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "agents/bodies/TArticolo.h"
#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

namespace corvan {

// Status values of the fast delivery-note replies (a failure is
// kStatusFallito).
inline constexpr const char* kDDTFatto = "1";
inline constexpr const char* kDDTFattoConDomanda = "2";  // done; Messaggio asks or tells the terminal


struct TFastDDTInputDocRequest : TRequest {
  std::string SerDoc;  // the scanned order barcode
  TFastDDTInputDocRequest() = default;
  explicit TFastDDTInputDocRequest(std::string serDoc) : SerDoc(std::move(serDoc)) {}
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("SerDoc", SerDoc);
  }
};

struct TFastDDTInputDocResponse : TResponse {
  std::vector<TArticolo> Articoli;
  std::int32_t IdOrdine = 0;  // never filled: later calls name the order by SerDoc
  std::int32_t IdDDT = 0;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Articoli", Articoli);
    v("IdOrdine", IdOrdine);
    v("IdDDT", IdDDT);
  }
};

// The members every article operation takes.
struct TFastDDTArticoloRequest : TRequest {
  std::string SerDoc;
  std::string Barcode;  // the scanned article code
  std::int32_t IdOrdine = 0;  // ignored
  std::int32_t IdDDT = 0;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("SerDoc", SerDoc);
    v("Barcode", Barcode);
    v("IdOrdine", IdOrdine);
    v("IdDDT", IdDDT);
  }
};

struct TFastDDTInputArticoloRequest : TFastDDTArticoloRequest {};

struct TFastDDTInputArticoloModificaQuantitaRequest : TFastDDTArticoloRequest {
  std::int32_t Quantita = 0;  // the wanted quantity
  template <class V>
  void Fields(V& v) {
    TFastDDTArticoloRequest::Fields(v);
    v("Quantita", Quantita);
  }
};

struct TFastDDTInputArticoloEliminaRequest : TFastDDTArticoloRequest {};

// A reply that carries only the order's article list.
struct TFastDDTArticoliResponse : TResponse {
  std::vector<TArticolo> Articoli;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Articoli", Articoli);
  }
};

struct TFastDDTInputArticoloResponse : TFastDDTArticoliResponse {
  using TFastDDTArticoliResponse::TFastDDTArticoliResponse;
};
struct TFastDDTInputArticoloModificaQuantitaResponse : TFastDDTArticoliResponse {
  using TFastDDTArticoliResponse::TFastDDTArticoliResponse;
};
struct TFastDDTInputArticoloEliminaResponse : TFastDDTArticoliResponse {
  using TFastDDTArticoliResponse::TFastDDTArticoliResponse;
};

struct TFastDDTInputDocCreaDDTRequest : TRequest {
  std::string SerDoc;
  TFastDDTInputDocCreaDDTRequest() = default;
  explicit TFastDDTInputDocCreaDDTRequest(std::string serDoc) : SerDoc(std::move(serDoc)) {}
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("SerDoc", SerDoc);
  }
};

struct TFastDDTInputDocCreaDDTResponse : TResponse {
  std::vector<TArticolo> Articoli;
  std::int32_t IdDDT = 0;
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Articoli", Articoli);
    v("IdDDT", IdDDT);
  }
};

// The members of the two checks of a delivery note.
struct TFastDDTIdDDTRequest : TRequest {
  std::int32_t IdDDT = 0;
  TFastDDTIdDDTRequest() = default;
  explicit TFastDDTIdDDTRequest(std::int32_t idDDT) : IdDDT(idDDT) {}
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("IdDDT", IdDDT);
  }
};

struct TFastDDTInputDocCheckPreScaricoRequest : TFastDDTIdDDTRequest {
  using TFastDDTIdDDTRequest::TFastDDTIdDDTRequest;
};
struct TFastDDTInputDocCheckOrdInSospesoRequest : TFastDDTIdDDTRequest {
  using TFastDDTIdDDTRequest::TFastDDTIdDDTRequest;
};

struct TFastDDTInputDocCheckPreScaricoResponse : TResponse {
  using TResponse::TResponse;
};

struct TFastDDTInputDocCheckOrdInSospesoResponse : TResponse {
  std::string NumeroDoc;
  Date DataDoc;  // null in JSON when there is no pending order
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("NumeroDoc", NumeroDoc);
    v("DataDoc", DataDoc);
  }
};

}  // namespace corvan
