/*
 * Finds print queues, checks that they take raw data and sends them raw jobs through libcups. The
 * methods share no state: each opens its own connection, and the guard objects free it and the IPP
 * reply on every way out, exceptions included. Find() yields the scheduler's own spelling of a
 * name, which is the form to pass to the other two. Failures surface as PrintError, except that a
 * refused attribute query just means "no raw data".
 */
#include "app/SystemPrinters.h"

#include <cups/cups.h>

#include <string>

#include "base/Text.h"

namespace corvan {
namespace {

constexpr int kTimeoutMs = 30000;

// One connection to the scheduler, closed with the object.
class Connessione {
 public:
  Connessione()
      : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kTimeoutMs, nullptr)) {
    // Throwing here leaves no object behind, so the destructor never sees a null connection.
    if (!http_) throw PrintError("Servizio di stampa non raggiungibile");
  }
  ~Connessione() { httpClose(http_); }
  Connessione(const Connessione&) = delete;
  Connessione& operator=(const Connessione&) = delete;
  http_t* Get() const { return http_; }

 private:
  http_t* http_;
};

// Owns an IPP reply.
struct Risposta {
  ipp_t* ipp;
  // May be null when the request got no reply; ippDelete ignores null.
  explicit Risposta(ipp_t* r) : ipp(r) {}
  ~Risposta() { ippDelete(ipp); }
  Risposta(const Risposta&) = delete;
  Risposta& operator=(const Risposta&) = delete;
};

std::string UltimoErrore() {
  const char* testo = cupsLastErrorString();
  return testo && *testo ? testo : "errore del servizio di stampa";
}

class StampantiCupsImpl : public Printers {
 public:
  std::optional<std::string> Find(std::string_view nome) override {
    Connessione http;
    ipp_t* richiesta = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(richiesta, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    // cupsDoRequest frees the request itself, so only the reply needs an owner.
    Risposta risposta(cupsDoRequest(http.Get(), richiesta, "/"));
    if (!risposta.ipp) {
      // A scheduler without any queue answers "not found".
      if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
      throw PrintError(UltimoErrore());
    }
    const std::string cercato = UpperAscii(nome);
    for (ipp_attribute_t* a = ippFindAttribute(risposta.ipp, "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(risposta.ipp, "printer-name", IPP_TAG_NAME)) {
      const char* valore = ippGetString(a, 0, nullptr);
      if (valore && UpperAscii(valore) == cercato) return std::string(valore);
    }
    return std::nullopt;
  }

  bool TakesRawData(const std::string& stampante) override {
    Connessione http;
    char uri[HTTP_MAX_URI];
    // The queue name is percent-encoded: "a b" gives "/printers/a%20b". The host is only part of
    // the printer's name here; the request travels over the connection opened above.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     stampante.c_str());
    ipp_t* richiesta = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(richiesta, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const kAttributi[] = {"document-format-supported", "printer-is-accepting-jobs"};
    ippAddStrings(richiesta, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttributi);
    Risposta risposta(cupsDoRequest(http.Get(), richiesta, "/"));
    // A reply can exist and still carry an error status, so both are checked. An unreachable
    // scheduler throws earlier, in Connessione.
    if (!risposta.ipp || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return false;
    ipp_attribute_t* formati = ippFindAttribute(risposta.ipp, "document-format-supported", IPP_TAG_MIMETYPE);
    ipp_attribute_t* accetta = ippFindAttribute(risposta.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A missing attribute counts as a no.
    return formati && ippContainsString(formati, CUPS_FORMAT_RAW) && accetta && ippGetBoolean(accetta, 0);
  }

  void PrintRaw(const std::string& stampante, const std::string& titolo, std::string_view dati) override {
    Connessione http;
    // Job number 0 means that nothing was created, so there is nothing to cancel.
    const int lavoro = cupsCreateJob(http.Get(), stampante.c_str(), titolo.c_str(), 0, nullptr);
    if (lavoro == 0) throw PrintError(UltimoErrore());
    bool completo = cupsStartDocument(http.Get(), stampante.c_str(), lavoro, titolo.c_str(), CUPS_FORMAT_RAW, 1) ==
                    HTTP_STATUS_CONTINUE;
    // Each step runs only if the one before succeeded; after a failure the document is never
    // finished.
    completo = completo && cupsWriteRequestData(http.Get(), dati.data(), dati.size()) == HTTP_STATUS_CONTINUE;
    completo = completo && cupsFinishDocument(http.Get(), stampante.c_str()) <= IPP_STATUS_OK_CONFLICTING;
    if (completo) return;
    // Copied before the cancellation, whose own libcups calls would replace the last error.
    const std::string errore = UltimoErrore();
    // The job is cancelled on a connection of its own: the one that failed
    // may be in the middle of a request.
    try {
      Connessione annulla;
      cupsCancelJob2(annulla.Get(), stampante.c_str(), lavoro, 0);
    } catch (const PrintError&) {
      // The scheduler is gone: it cannot print the job either.
    }
    throw PrintError(errore);
  }
};

}  // namespace

std::shared_ptr<Printers> CupsPrinters() { return std::make_shared<StampantiCupsImpl>(); }

void InstallSystemPrinters() { SetPrinters(CupsPrinters()); }

}  // namespace corvan
